// The Monitor's logic through the headless shell: settings file, command
// table, menu model, balloons, debug mode, About box, control messages,
// screenshots and the hidden key sequences.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PenwrightMonitor/DebugLogFile.h"
#include "PenwrightMonitor/KeySequences.h"
#include "PenwrightMonitor/KeyWatchers.h"
#include "PenwrightMonitor/MonitorNames.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Message.h"
#include "PenwrightUtil/MessageChannel.h"
#include "PenwrightUtil/TimeValue.h"
#include "monitor_fixture.h"
#include "platform/named_event.h"

namespace {

using namespace std::chrono_literals;
using monitor::KeeperState;
using monitor_test::MonitorTest;
using monitor_test::waitFor;
using penwright_test::readFileText;
using penwright_test::writeFileText;
namespace fs = std::filesystem;

// The full file the Monitor writes when its settings file is missing or incomplete: three keys, in
// this order, ending in LF.
constexpr const char* kDefaultSettings = "isScreenShot=false\nsilentmode=false\nautocheckupdate=true\n";

// Separators become 1 and submenus 2, and items keep their command id, so one vector compares the
// whole layout of the top level.
std::vector<uint32_t> commandsOf(const std::vector<platform::MenuEntry>& entries) {
  std::vector<uint32_t> out;
  for (const platform::MenuEntry& entry : entries) {
    if (entry.kind == platform::MenuEntry::Kind::kSeparator) out.push_back(1);
    else if (entry.kind == platform::MenuEntry::Kind::kSubmenu) out.push_back(2);
    else out.push_back(entry.command);
  }
  return out;
}

// Searches depth-first, including submenus, and matches items only, never a submenu that shares
// the id.
const platform::MenuEntry* findEntry(const std::vector<platform::MenuEntry>& entries, uint32_t command) {
  for (const platform::MenuEntry& entry : entries) {
    if (entry.command == command && entry.kind == platform::MenuEntry::Kind::kItem) return &entry;
    if (const platform::MenuEntry* child = findEntry(entry.children, command)) return child;
  }
  return nullptr;
}

// Balloons other than the Keeper's started and stopped indications, which
// come in at their own pace.
std::vector<std::string> ownBalloons(const monitor::HeadlessShell& shell) {
  std::vector<std::string> out;
  for (const std::string& b : shell.balloons()) {
    // rfind at position 0 is a prefix test. It drops the Keeper's service balloons, which share
    // one prefix.
    if (b.rfind("ORBIXKESTRELPenwright ", 0) != 0) out.push_back(b);
  }
  return out;
}

std::string controlMessage(const char* instruction) {
  // Addressed from the main program to the Monitor, the direction the Monitor accepts. It yields
  // empty text if the message cannot be made.
  MessagePtr message = createMessage(monitor::kMainProgramName, monitor::kMonitorProgramName, instruction);
  std::optional<std::string> text = messageToText(message.get());
  return text.value_or(std::string());
}

// --- Settings file ---

struct SettingsCase {
  const char* name;
  std::optional<std::string> before;  // none: no file
  bool screenshots, silent, autoCheck;
  // The exact file content expected after start-up.
  std::string after;
};

class SettingsFileTest : public MonitorTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFileTest, ReadsTheKeysAndRewritesAnIncompleteFile) {
  const SettingsCase& c = GetParam();
  // The file must exist before startMonitor, because settings are read during start-up.
  if (c.before) writeFileText(dataFile("ORBIXKESTRELPenwrightConfig"), *c.before);
  startMonitor();
  EXPECT_EQ(monitor->settings().screenshots.load(), c.screenshots);
  EXPECT_EQ(monitor->settings().silentMode.load(), c.silent);
  EXPECT_EQ(monitor->settings().autoCheckUpdate.load(), c.autoCheck);
  EXPECT_EQ(readFileText(dataFile("ORBIXKESTRELPenwrightConfig")), c.after);
}

// A missing or empty file gets the defaults. One key gets the two missing keys added in fixed
// order. A complete CRLF file with extras is kept byte for byte. An unreadable value counts as
// false and causes a rewrite even though all three keys are present.
INSTANTIATE_TEST_SUITE_P(
    Monitor, SettingsFileTest,
    ::testing::Values(
        SettingsCase{"Missing", std::nullopt, false, false, true, kDefaultSettings},
        SettingsCase{"Empty", std::string(), false, false, true, kDefaultSettings},
        SettingsCase{"OnlySilentMode", std::string("silentmode=true"), false, true, true,
                     "isScreenShot=false\nsilentmode=true\nautocheckupdate=true\n"},
        // A complete file is left exactly as it is, whatever its order or extras.
        SettingsCase{"CompleteIsKept", std::string("autocheckupdate=false\r\nisScreenShot=true\r\nsilentmode=false\r\n# x\r\n"),
                     true, false, false, "autocheckupdate=false\r\nisScreenShot=true\r\nsilentmode=false\r\n# x\r\n"},
        SettingsCase{"GarbageValue", std::string("isScreenShot=maybe\nsilentmode=false\nautocheckupdate=false\n"), false,
                     false, false, "isScreenShot=false\nsilentmode=false\nautocheckupdate=false\n"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST_F(MonitorTest, SettingCommandsToggleAndRewriteTheFile) {
  startMonitor();
  // Each command runs on the loop thread and rewrites the whole file in the fixed key order.
  onLoop([&] { monitor->command(monitor::kCommandSilentMode); });
  EXPECT_EQ(readFileText(dataFile("ORBIXKESTRELPenwrightConfig")),
            "isScreenShot=false\nsilentmode=true\nautocheckupdate=true\n");
  onLoop([&] { monitor->command(monitor::kCommandScreenshots); });
  onLoop([&] { monitor->command(monitor::kCommandAutoUpdateCheck); });
  EXPECT_EQ(readFileText(dataFile("ORBIXKESTRELPenwrightConfig")),
            "isScreenShot=true\nsilentmode=true\nautocheckupdate=false\n");
  // Only the screenshots toggle writes this log line.
  EXPECT_EQ(sandbox->logCount("Click ScreenCutter"), 1u);
  onLoop([&] { monitor->command(monitor::kCommandSilentMode); });
  // A second toggle turns silent mode off again.
  EXPECT_FALSE(monitor->settings().silentMode.load());
}

// --- Keeper through the commands and the indications ---

TEST_F(MonitorTest, StartStopAndRestartCommandsSteerTheKeeperAndTheTrayIcon) {
  startMonitor();
  ASSERT_TRUE(waitFor([&] { return standIn->running() && monitor->serviceShownRunning(); }, 10s));
  // The tray icon follows the state the Monitor shows, not the StandIn process directly.
  EXPECT_EQ(shell.trayIcon(), monitor::kIconRunning);
  EXPECT_TRUE(waitFor([&] {
    for (const std::string& b : shell.balloons()) if (b == "ORBIXKESTRELPenwright turned on") return true;
    return false;
  }, 5s));

  onLoop([&] { monitor->command(monitor::kCommandStop); });
  EXPECT_EQ(sandbox->logCount("Click Penwright Stop"), 1u);
  EXPECT_EQ(monitor->keeper().state(), KeeperState::kStopped);
  EXPECT_FALSE(standIn->running());
  ASSERT_TRUE(waitFor([&] { return !monitor->serviceShownRunning(); }, 5s));
  EXPECT_EQ(shell.trayIcon(), monitor::kIconStopped);
  std::vector<uint32_t> stoppedMenu = commandsOf(monitor->menu());
  // Once the service is stopped, the first menu entry becomes Start instead of Stop.
  EXPECT_EQ(stoppedMenu.front(), monitor::kCommandStart);

  onLoop([&] { monitor->command(monitor::kCommandStart); });
  ASSERT_TRUE(waitFor([&] { return standIn->running() && monitor->serviceShownRunning(); }, 10s));
  size_t turnedOff = 0;
  // The stop caused by the command produced exactly one turned-off balloon.
  for (const std::string& b : shell.balloons()) turnedOff += b == "ORBIXKESTRELPenwright turned off";
  EXPECT_EQ(turnedOff, 1u);

  onLoop([&] { monitor->command(monitor::kCommandRestart); });
  EXPECT_TRUE(waitFor([&] {
    for (const std::string& b : shell.balloons()) if (b == "ORBIXKESTRELPenwright already restarted") return true;
    return false;
  }, 10s));
  // A restart does not announce the stop in between.
  turnedOff = 0;
  for (const std::string& b : shell.balloons()) turnedOff += b == "ORBIXKESTRELPenwright turned off";
  EXPECT_EQ(turnedOff, 1u);
}

TEST_F(MonitorTest, SilentModeSuppressesOnlyTheServiceBalloons) {
  writeFileText(dataFile("ORBIXKESTRELPenwrightConfig"), "isScreenShot=false\nsilentmode=true\nautocheckupdate=true\n");
  startMonitor();
  ASSERT_TRUE(waitFor([&] { return monitor->serviceShownRunning(); }, 10s));
  onLoop([&] { monitor->command(monitor::kCommandStop); });
  onLoop([&] { monitor->command(monitor::kCommandEnglish); });
  // Silent mode hid the stop balloon, but the language balloon still appears.
  EXPECT_EQ(shell.balloons(), std::vector<std::string>{"Switch to English"});  // silent: no service balloons
}

TEST_F(MonitorTest, QuitStopsTheServiceRemovesTheIconAndEndsTheLoop) {
  startMonitor();
  ASSERT_TRUE(waitFor([&] { return standIn->running(); }, 10s));
  // Posted without waiting, because the quit ends the loop. The join is the wait.
  shell.post([&] { monitor->command(monitor::kCommandQuit); });
  loop.join();
  EXPECT_EQ(sandbox->logCount("Click MonitorFinal"), 1u);
  EXPECT_FALSE(standIn->running());
  // Icon 0 means the tray icon was removed.
  EXPECT_EQ(shell.trayIcon(), 0);
  EXPECT_EQ(monitor->keeper().state(), KeeperState::kStopped);
}

// --- Control messages ---

TEST_F(MonitorTest, ControlMessagesActOnTheKeeperAndOddOnesAreOnlyLogged) {
  startMonitor();
  ASSERT_TRUE(waitFor([&] { return standIn->running(); }, 10s));
  // copyData is called from the test thread, and a stop acts before it returns.
  monitor->copyData(controlMessage(kInstructionStop));
  EXPECT_EQ(monitor->keeper().state(), KeeperState::kStopped);
  EXPECT_FALSE(standIn->running());
  monitor->copyData(controlMessage(kInstructionMonitorStart));
  EXPECT_EQ(monitor->keeper().state(), KeeperState::kRunning);

  // An unknown instruction changes nothing. It writes two log lines, one for the instruction and
  // one for the whole message.
  monitor->copyData(controlMessage("PenwrightInstruction_Dance"));
  EXPECT_EQ(sandbox->logCount("Receive unknow instruction: PenwrightInstruction_Dance"), 1u);
  EXPECT_EQ(sandbox->logCount("Receive unknow message: "), 1u);

  std::string forged = controlMessage(kInstructionStop);
  // The text ends with the last digest character, then a quote, then a brace, so size minus 3 is
  // inside the digest. The character is swapped between 'A' and 'B' so that it really changes.
  forged[forged.size() - 3] = forged[forged.size() - 3] == 'A' ? 'B' : 'A';  // inside HashValue
  monitor->copyData(forged);
  // Empty text also fails verification, which makes two failures in all.
  monitor->copyData("");
  EXPECT_EQ(sandbox->logCount("Verify PenwrightMessage fail"), 2u);
  EXPECT_EQ(monitor->keeper().state(), KeeperState::kRunning);
}

// Global so that the clock lambda can read it without capturing.
uint64_t messageTime = 0;

TEST_F(MonitorTest, ARestartMessageFourSecondsOldIsRefused) {
  startMonitor();
  ASSERT_TRUE(waitFor([&] { return standIn->running() && standIn->runs().size() == 1; }, 10s));
  messageTime = computeTimeValue();
  setMessageClock([] { return messageTime; });
  std::string old = controlMessage(kInstructionRestart);
  // Four units old at receipt, which is outside the two-unit window.
  messageTime += 4;
  monitor->copyData(old);
  // The real clock is restored before any check, so a failing expectation cannot leave it fixed.
  setMessageClock(nullptr);
  EXPECT_EQ(sandbox->logCount("Verify PenwrightMessage fail"), 1u);
  EXPECT_EQ(monitor->keeper().state(), KeeperState::kRunning);
  // Time for a wrongly accepted restart to show up as a second run.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(standIn->running());
  EXPECT_EQ(standIn->runs().size(), 1u);
}

TEST_F(MonitorTest, SuicideMessageRunsTheQuitFunction) {
  startMonitor();
  ASSERT_TRUE(waitFor([&] { return standIn->running(); }, 10s));
  monitor->copyData(controlMessage(kInstructionSuicide));
  // The suicide instruction ends the shell loop, so joining returns.
  loop.join();
  EXPECT_FALSE(standIn->running());
  EXPECT_EQ(shell.trayIcon(), 0);
}

// --- Menu ---

TEST_F(MonitorTest, MenuFollowsServiceStateLanguageSilentModeAndDebugMode) {
  startMonitor();
  ASSERT_TRUE(waitFor([&] { return monitor->serviceShownRunning(); }, 10s));
  std::vector<platform::MenuEntry> menu = monitor->menu();
  // The service is running, so Stop and Restart lead. Screenshots and the debug-off item are
  // absent while debug mode is off.
  EXPECT_EQ(commandsOf(menu), (std::vector<uint32_t>{monitor::kCommandStop, monitor::kCommandRestart, 2,
                                                     monitor::kCommandSilentMode, monitor::kCommandAbout, 1,
                                                     monitor::kCommandQuit}));
  EXPECT_EQ(menu[0].text, "Stop");
  EXPECT_EQ(menu[2].text, "Language");
  std::vector<uint32_t> languages;
  for (const platform::MenuEntry& e : menu[2].children) languages.push_back(e.command);
  // The language commands in menu order. LanguageCase maps each one to its language code.
  EXPECT_EQ(languages, (std::vector<uint32_t>{61007, 61008, 61013, 61010}));
  EXPECT_TRUE(findEntry(menu, monitor::kCommandEnglish)->checked);
  EXPECT_FALSE(findEntry(menu, monitor::kCommandJapanese)->checked);
  EXPECT_TRUE(findEntry(menu, monitor::kCommandSilentMode)->checked);  // checked while silent mode is off

  onLoop([&] { monitor->command(monitor::kCommandJapanese); });
  onLoop([&] { monitor->command(monitor::kCommandSilentMode); });
  onLoop([&] { monitor->command(monitor::kCommandDebugOn); });
  menu = monitor->menu();
  // Debug mode adds Screenshots, the debug-off item and a second separator before Quit.
  EXPECT_EQ(commandsOf(menu), (std::vector<uint32_t>{monitor::kCommandStop, monitor::kCommandRestart, 2,
                                                     monitor::kCommandSilentMode, monitor::kCommandAbout, 1,
                                                     monitor::kCommandScreenshots, monitor::kCommandDebugOffToo, 1,
                                                     monitor::kCommandQuit}));
  // All menu texts now follow the Japanese table.
  EXPECT_EQ(menu[0].text, "停止する");
  EXPECT_EQ(menu.back().text, "中止");
  EXPECT_EQ(menu[7].text, "デバッグモードを停止する");
  EXPECT_TRUE(findEntry(menu, monitor::kCommandJapanese)->checked);
  EXPECT_FALSE(findEntry(menu, monitor::kCommandSilentMode)->checked);
  EXPECT_FALSE(findEntry(menu, monitor::kCommandScreenshots)->checked);
  // Debug mode is turned off before the test ends.
  onLoop([&] { monitor->command(monitor::kCommandDebugOff); });
}

// --- Languages ---

struct LanguageCase {
  uint32_t command;
  int code;
  const char* balloon;
  const char* stopText;
};

class LanguageSwitchTest : public MonitorTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageSwitchTest, SwitchesTheTextsAndTheNewLanguageNamesItself) {
  const LanguageCase& c = GetParam();
  startMonitor();
  onLoop([&] { monitor->command(c.command); });
  EXPECT_EQ(monitor->language(), c.code);
  // The balloon is in the newly chosen language.
  EXPECT_EQ(ownBalloons(shell), std::vector<std::string>{c.balloon});
  EXPECT_EQ(monitor->texts().getUtf8(monitor::TextId::kMenuStop), c.stopText);
}

INSTANTIATE_TEST_SUITE_P(Monitor, LanguageSwitchTest,
                         ::testing::Values(LanguageCase{61007, 1, "切換至繁體中文", "停止"},
                                           LanguageCase{61008, 2, "Switch to English", "Stop"},
                                           LanguageCase{61013, 4, "に切り替え日本語", "停止する"},
                                           LanguageCase{61010, 8, "切换至简体中文", "停止"}));

// --- Debug mode ---

class DebugModeTest : public MonitorTest {
 protected:
  // Debug mode changes where the log goes, so this suite leaves the test log out.
  bool useTestLog() const override { return false; }
  std::string iniPath() const { return sandbox->path("run/ORBIXKESTRELPenwright.ini"); }
};

TEST_F(DebugModeTest, OnWritesTheIniPulsesTheEventAndLogsToTheDesktopOffUndoesIt) {
  startMonitor();
  EXPECT_FALSE(monitor->debugMenu());
  // Opened before the commands so that each pulse can be waited on.
  std::unique_ptr<platform::NamedEvent> event = platform::openNamedEvent(monitor::kDebugModeEventName);
  ASSERT_NE(event, nullptr);
  onLoop([&] { monitor->showAbout(); });
  ASSERT_TRUE(shell.messageBoxOpen(monitor::kAboutCaption));

  // Command 61014 turns debug mode on in this test, and 61015 turns it off later.
  onLoop([&] { monitor->command(61014); });
  EXPECT_TRUE(monitor->debugMenu());
  // The file has a section header, a log path under the desktop's PenwrightLog folder, and level
  // 5, with no final newline.
  EXPECT_EQ(readFileText(iniPath()), "[ORBIXKESTRELPenwright]\nLog File=" + sandbox->path("home/Desktop") +
                                          "/PenwrightLog/ORBIXKESTRELPenwright.txt\nLog Level=5");
  EXPECT_TRUE(event->wait(2000));
  EXPECT_TRUE(logIsOn());
  // Turning debug mode on also closes an open About box.
  EXPECT_FALSE(shell.messageBoxOpen(monitor::kAboutCaption));
  EXPECT_EQ(ownBalloons(shell), std::vector<std::string>{"Turn on debug mode"});
  // Lines of every later step land in the date-named file on the desktop.
  logNormal("debug mode line", "");
  std::string logText;
  // The file name is date-based, so every file in the folder is read.
  for (const auto& entry : fs::directory_iterator(sandbox->path("home/Desktop/PenwrightLog"))) {
    logText += readFileText(entry.path().string());
  }
  EXPECT_NE(logText.find("debug mode line"), std::string::npos);

  onLoop([&] { monitor->command(61015); });
  EXPECT_FALSE(monitor->debugMenu());
  // Turning debug mode off deletes the ini and pulses the event again.
  EXPECT_FALSE(fs::exists(iniPath()));
  EXPECT_TRUE(event->wait(2000));
  EXPECT_FALSE(logIsOn());
  EXPECT_EQ(ownBalloons(shell), (std::vector<std::string>{"Turn on debug mode", "Turn off debug mode"}));
}

TEST_F(DebugModeTest, AnIniPresentAtStartTurnsTheDebugMenuOnAndTheAboutTextFull) {
  writeFileText(iniPath(), "[ORBIXKESTRELPenwright]\nLog File=" + sandbox->path("log/x.log") + "\nLog Level=5");
  fs::permissions(iniPath(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  startMonitor();
  EXPECT_TRUE(monitor->debugMenu());
  EXPECT_NE(findEntry(monitor->menu(), monitor::kCommandDebugOffToo), nullptr);
  onLoop([&] { monitor->showAbout(); });
  // The full About text includes the version lines, in the default language, which is English.
  EXPECT_EQ(aboutText(),
            "ORBIXKESTRELPenwright program version: 1.0.23.1214 \nMonitor version: 1.0.20.0309 \n"
            "Copyright (C) ORBIXKESTREL. All rights reserved. \n");
}

// --- About box ---

struct AboutCase {
  uint32_t command;
  const char* shortText;
  const char* fullText;
};

class AboutTest : public MonitorTest, public ::testing::WithParamInterface<AboutCase> {};

TEST_P(AboutTest, ShowsComponentsAndPublisherAndInDebugModeTheVersions) {
  const AboutCase& c = GetParam();
  // The line ends are trimmed: the CRLF and LF do not appear in the About text.
  writeFileText(dataFile("Kestrel/DisplayName.txt"), "KESTREL Component\r\n");
  writeFileText(dataFile("Kestrel/Version.txt"), "3.1.4\n");
  startMonitor();
  // The language is chosen first, so the About box uses its texts.
  onLoop([&] { monitor->command(c.command); });
  onLoop([&] { monitor->command(monitor::kCommandAbout); });
  std::vector<monitor::HeadlessShell::MessageBox> boxes = shell.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "ORBIXKESTRELPenwright Monitor");
  EXPECT_EQ(boxes[0].iconId, monitor::kIconStart);
  EXPECT_EQ(boxes[0].text, c.shortText);
  // aboutOpen lags behind the close, so the test waits until it clears before opening the box
  // again.
  shell.closeMessageBox(monitor::kAboutCaption);
  ASSERT_TRUE(waitFor([&] { return !monitor->aboutOpen(); }, 5s));

  // The debug-mode About text adds the program and Monitor version lines.
  onLoop([&] { monitor->debugModeOn(); });
  onLoop([&] { monitor->showAbout(); });
  EXPECT_EQ(aboutText(), c.fullText);
  onLoop([&] { monitor->debugModeOff(); });
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, AboutTest,
    ::testing::Values(
        AboutCase{61007, "KESTREL Component 版本：3.1.4 \nCopyright (C) ORBIXKESTREL. All rights reserved. \n",
                  "KESTREL Component 版本：3.1.4 \nORBIXKESTRELPenwright 主程式版本：1.0.23.1214 \nMonitor 版本：1.0.20.0309 \n"
                  "Copyright (C) ORBIXKESTREL. All rights reserved. \n"},
        AboutCase{61008, "KESTREL Component Version:3.1.4 \nCopyright (C) ORBIXKESTREL. All rights reserved. \n",
                  "KESTREL Component Version:3.1.4 \nORBIXKESTRELPenwright program version: 1.0.23.1214 \n"
                  "Monitor version: 1.0.20.0309 \nCopyright (C) ORBIXKESTREL. All rights reserved. \n"},
        AboutCase{61013, "KESTREL Component バージョン：3.1.4 \nCopyright (C) ORBIXKESTREL. All rights reserved. \n",
                  "KESTREL Component バージョン：3.1.4 \nORBIXKESTRELPenwright プログラムバージョン：1.0.23.1214 \n"
                  "Monitor バージョン：1.0.20.0309 \nCopyright (C) ORBIXKESTREL. All rights reserved. \n"},
        AboutCase{61010, "KESTREL Component 版本：3.1.4 \nCopyright (C) ORBIXKESTREL. All rights reserved. \n",
                  "KESTREL Component 版本：3.1.4 \nORBIXKESTRELPenwright 主程式版本：1.0.23.1214 \nMonitor 版本：1.0.20.0309 \n"
                  "Copyright (C) ORBIXKESTREL. All rights reserved. \n"}));

TEST_F(MonitorTest, AboutWhileOneIsOpenShowsNoSecondBox) {
  startMonitor();
  onLoop([&] { monitor->showAbout(); });
  // trayCallback is called from the test thread. The empty task run on the loop gives the work it
  // queued a chance to run before the boxes are counted.
  monitor->trayCallback(monitor::kTrayDoubleClick);
  onLoop([&] { monitor->onActivate(); });
  onLoop([] {});
  EXPECT_EQ(shell.messageBoxes().size(), 1u);
  shell.closeMessageBox(monitor::kAboutCaption);
  ASSERT_TRUE(waitFor([&] { return !monitor->aboutOpen(); }, 5s));
  monitor->trayCallback(monitor::kTrayDoubleClick);
  // The shell keeps a record of every box, so the count includes the closed first one.
  ASSERT_TRUE(waitFor([&] { return shell.messageBoxes().size() == 2; }, 5s));
}

TEST_F(MonitorTest, ComponentsComeFromTheSharedFolderOnlyWhenTheDataFolderHasNone) {
  writeFileText(sandbox->path("appdata/ORBIXKESTRELPenwright/a/DisplayName.txt"), "Shared");
  startMonitor();
  onLoop([&] { monitor->showAbout(); });
  // With no component in the data folder, the shared folder's entry is shown. It has no
  // Version.txt, so its version is empty.
  EXPECT_EQ(aboutText().rfind("Shared Version: \n", 0), 0u) << aboutText();
  shell.closeMessageBox(monitor::kAboutCaption);
  ASSERT_TRUE(waitFor([&] { return !monitor->aboutOpen(); }, 5s));

  writeFileText(dataFile("b/DisplayName.txt"), "Local");
  writeFileText(dataFile("b/Version.txt"), "2");
  onLoop([&] { monitor->showAbout(); });
  // Once the data folder has a component, it is shown instead of the shared one.
  EXPECT_EQ(aboutText().rfind("Local Version:2 \nCopyright", 0), 0u) << aboutText();
}

// --- Screenshots ---

TEST_F(MonitorTest, HoldingPrintScreenTakesOnePictureAndNamesItInTheBalloon) {
  startMonitor();
  onLoop([&] { monitor->command(monitor::kCommandScreenshots); });
  keyboard.hold(monitor::kVirtualKeySnapshot);
  // Held across many polls, yet only one picture is taken per press.
  std::this_thread::sleep_for(600ms);
  keyboard.release(monitor::kVirtualKeySnapshot);
  ASSERT_TRUE(waitFor([&] { return ownBalloons(shell).size() >= 1; }, 5s));
  std::vector<std::string> captures = capturedPaths();
  ASSERT_EQ(captures.size(), 1u);
  std::string prefix = sandbox->path("home/Desktop/ORBIXKESTRELPenwright Screenshots ");
  EXPECT_EQ(captures[0].rfind(prefix, 0), 0u) << captures[0];
  // The name ends in a timestamp with the same 23-character shape as the example text.
  EXPECT_EQ(captures[0].size(), prefix.size() + std::string("2024-01-01 00-00-00.png").size());
  EXPECT_EQ(ownBalloons(shell).back(), "Output " + captures[0] + " to desktop success");

  // A new press (the watcher has seen the first one end) takes a second picture,
  // with a file of its own even within the same second.
  std::this_thread::sleep_for(200ms);
  // A different print key also counts as a press. Its file gets a name of its own even within the
  // same second.
  keyboard.tap(monitor::kVirtualKeyPrint);
  ASSERT_TRUE(waitFor([&] { return ownBalloons(shell).size() >= 2; }, 5s));
  captures = capturedPaths();
  ASSERT_EQ(captures.size(), 2u);
  EXPECT_NE(captures[0], captures[1]);
  EXPECT_EQ(ownBalloons(shell)[1], "Output " + captures[1] + " to desktop success");
}

TEST_F(MonitorTest, NoPictureWhileScreenshotsAreOffAndNoSuccessBalloonWhenCaptureFails) {
  startMonitor();
  keyboard.hold(monitor::kVirtualKeySnapshot);
  std::this_thread::sleep_for(300ms);
  keyboard.release(monitor::kVirtualKeySnapshot);
  // With screenshots off, pressing the key reaches no capture.
  EXPECT_TRUE(capturedPaths().empty());

  captureWorks = false;
  onLoop([&] { monitor->command(monitor::kCommandScreenshots); });
  keyboard.tap(monitor::kVirtualKeySnapshot);
  ASSERT_TRUE(waitFor([&] { return capturedPaths().size() == 1; }, 5s));
  // Leaves time for any late balloon to appear.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(ownBalloons(shell).empty());
  EXPECT_EQ(sandbox->logCount("Screenshot fail: "), 1u);
}

// --- Hidden key sequences ---

TEST_F(MonitorTest, ASequenceTypedWhileAboutIsOpenTogglesDebugModeAndClosesAbout) {
  startMonitor();
  auto typeUnwatched = [&](const std::vector<uint32_t>& keys) {
    for (uint32_t key : keys) {
      keyboard.hold(key);
      std::this_thread::sleep_for(30ms);
      keyboard.release(key);
    }
  };
  // Typed with About closed, so no sequence is being watched and nothing changes.
  typeUnwatched(monitor::secondKeySequence());  // About closed: no watcher yet
  EXPECT_FALSE(monitor->debugMenu());

  onLoop([&] { monitor->showAbout(); });
  // Opening About registers three sequences.
  EXPECT_EQ(monitor->keySequences().size(), 3u);
  // A stray key before the sequence does not spoil the match, because only the last keys count.
  ASSERT_TRUE(keyboard.tap('X'));
  for (uint32_t key : monitor::firstKeySequence()) ASSERT_TRUE(keyboard.tap(key));
  ASSERT_TRUE(waitFor([&] { return monitor->debugMenu(); }, 5s));
  ASSERT_TRUE(waitFor([&] { return !monitor->aboutOpen(); }, 5s));
  // Keys are logged in hex: 'X' is 0x58.
  EXPECT_EQ(sandbox->logCount("User pressed: 58"), 1u);  // 'X'

  // With About closed again, typing does nothing.
  typeUnwatched(monitor::thirdKeySequence());
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(monitor->debugMenu());

  onLoop([&] { monitor->showAbout(); });
  // The third sequence switches debug mode off.
  for (uint32_t key : monitor::thirdKeySequence()) ASSERT_TRUE(keyboard.tap(key));
  ASSERT_TRUE(waitFor([&] { return !monitor->debugMenu(); }, 5s));
}

TEST(KeySequences, OnlyTheLastKeysCountAndAnInterruptionSpoilsTheMatch) {
  monitor::KeySequences sequences;
  int matches = 0;
  const uint32_t code[] = {'A', 'B', 'C', 0, 'D'};
  // The code is cut at the zero, so the sequence is A, B, C, and 'D' is never part of it.
  ASSERT_TRUE(sequences.add(code, 5, [&] { ++matches; }));  // ends at the zero
  for (uint32_t key : {'X', 'A', 'A', 'B', 'C'}) sequences.press(key);
  EXPECT_EQ(matches, 1);
  // A match clears the history, so the same keys cannot match twice.
  EXPECT_TRUE(sequences.history().empty());
  // The 'Q' between B and C breaks the run, so there is no second match.
  for (uint32_t key : {'A', 'B', 'Q', 'C'}) sequences.press(key);
  EXPECT_EQ(matches, 1);
  for (uint32_t key = 1; key <= 20; ++key) sequences.press(key);
  EXPECT_EQ(sequences.history().size(), monitor::kKeyHistoryLength);
  // After keys 1 to 20, the oldest key kept is 5. The history keeps only the last
  // kKeyHistoryLength presses.
  EXPECT_EQ(sequences.history().front(), 5u);
}

TEST(KeySequences, TheBuildsSequencesHaveTheirLengthsAndTooLongOnesAreRefused) {
  EXPECT_EQ(monitor::firstKeySequence().size(), 12u);
  EXPECT_EQ(monitor::secondKeySequence().size(), 6u);
  EXPECT_EQ(monitor::thirdKeySequence().size(), 10u);
  monitor::KeySequences sequences;
  std::vector<uint32_t> longest(63, 'K');
  std::vector<uint32_t> tooLong(64, 'K');
  EXPECT_TRUE(sequences.add(longest.data(), longest.size(), [] {}));
  // 63 keys are accepted and 64 refused. A null code is refused too, so only one sequence was
  // added.
  EXPECT_FALSE(sequences.add(tooLong.data(), tooLong.size(), [] {}));
  EXPECT_FALSE(sequences.add(nullptr, 3, [] {}));
  EXPECT_EQ(sequences.size(), 1u);
}

}  // namespace
