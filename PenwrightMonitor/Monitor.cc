/*
 * Joins the Keeper, the desktop shell, the settings, debug mode and the About box into the
 * Monitor. The constructor loads texts. startUp then detects the language, collects components,
 * reads settings, opens the debug event, starts the screenshot watcher and the Keeper, and
 * registers the instruction handlers. After that, the shell calls command, menu, trayCallback and
 * copyData, while the Keeper calls serviceStarted and serviceStopped from its own thread. shutDown
 * ends the threads and may run twice, since the destructor repeats it.
 */
#include "PenwrightMonitor/Monitor.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <utility>

#include "PenwrightMonitor/AboutText.h"
#include "PenwrightMonitor/DebugLogFile.h"
#include "PenwrightMonitor/Language.h"
#include "PenwrightMonitor/MonitorNames.h"
#include "PenwrightMonitor/NotificationArea.h"
#include "PenwrightMonitor/SiblingPrograms.h"
#include "PenwrightUtil/FileUtil.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Message.h"
#include "PenwrightUtil/MessageChannel.h"
#include "PenwrightUtil/OsInfo.h"
#include "PenwrightUtil/Paths.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/TimeValue.h"
#include "PenwrightUtil/Wait.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace monitor {

namespace {

constexpr uint32_t kScreenshotBalloonDelayMs = 1214;
// Screenshot files taken within one second get a number after the time.
constexpr int kMaxScreenshotSuffix = 99;

// The Monitor the channel's instruction handlers act on.
std::atomic<Monitor*> steered{nullptr};

// The channel takes plain functions, so each handler reaches the Monitor through steered and does
// nothing while steered is null.
void onStartInstruction() {
  if (Monitor* m = steered.load()) m->keeper().startFunction();
}
void onStopInstruction() {
  if (Monitor* m = steered.load()) m->keeper().stopFunction();
}
void onRestartInstruction() {
  if (Monitor* m = steered.load()) m->keeper().restartFunction();
}
void onFinalInstruction() {
  if (Monitor* m = steered.load()) m->quitFunction();
}

// Cut to limit UTF-16 units, never inside a surrogate pair.
std::u16string cutText(std::u16string text, size_t limit) {
  // For example, limit 4 with a high surrogate at index 3 cuts the text to three units, dropping
  // the whole pair.
  if (text.size() <= limit) return text;
  size_t end = limit;
  if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
  text.resize(end);
  return text;
}

platform::MenuEntry item(uint32_t command, std::string text) {
  platform::MenuEntry entry;
  entry.command = command;
  entry.text = std::move(text);
  return entry;
}

platform::MenuEntry checkItem(uint32_t command, std::string text, bool checked) {
  platform::MenuEntry entry = item(command, std::move(text));
  entry.checkable = true;
  entry.checked = checked;
  return entry;
}

platform::MenuEntry separator() {
  platform::MenuEntry entry;
  entry.kind = platform::MenuEntry::Kind::kSeparator;
  return entry;
}

void logEnvironment() {
  uint32_t flags = getOsFlags();
  // With no OS flags, no environment line is logged.
  if (flags == 0) return;
  std::string text = getOsName(flags) + ((flags & kOsArch64) != 0 ? " 64 bit" : " 32 bit");
  logNormal("Environment: ", text.c_str());
}

}  // namespace

Monitor::Monitor(MonitorOptions options)
    : options_(std::move(options)), shell_(*options_.shell), keeper_(options_.keeper, *this) {
  // Texts for the initial language exist before startUp detects the real one.
  texts_.load(language_.load());
}

Monitor::~Monitor() {
  shutDown();
  Monitor* self = this;
  // Only the Monitor that is still steered clears the handlers, so another Monitor's registration
  // survives this one's destruction.
  if (steered.compare_exchange_strong(self, nullptr)) {
    setStartFunction(nullptr);
    setStopFunction(nullptr);
    setRestartFunction(nullptr);
    setFinalFunction(nullptr);
  }
}

std::u16string Monitor::settingsPath() const { return dataFolder_ + u"/" + utf8ToUtf16(kSettingsFileName); }

void Monitor::startUp() {
  logEnvironment();

  language_.store(detectLanguage());
  texts_.load(language_.load());

  std::optional<std::u16string> data = getCopyPath(kMainProgramFile);
  dataFolder_ = data.value_or(std::u16string());
  // When the data folder has a path, it is created owner-only (0700).
  if (!dataFolder_.empty()) platform::makeDirectories(utf16ToUtf8(dataFolder_), 0700);
  components_.collect(dataFolder_.c_str(), texts_.get(TextId::kVersionLabel));

  readSettings(settingsPath(), settings_);

  debugEvent_ = platform::openNamedEvent(kDebugModeEventName);
  // An existing named event is reused; one is created only when none can be opened. Without an
  // event, pulseDebugEvent does nothing.
  if (!debugEvent_) debugEvent_ = platform::createNamedEvent(kDebugModeEventName);
  if (!debugEvent_) logErrorNumber("Monitor debugStatusUpdateEvent init failed. ", errno);

  logIniPath_ = logIniPath().value_or(std::u16string());
  setFolderPath(logIniPath_);
  makeDirectories();
  // The debug menu shows only when the log ini file exists; debugModeOn writes that file and
  // debugModeOff removes it.
  debugMenu_.store(!logIniPath_.empty() && fileIsPresent(logIniPath_.c_str()));

  // With no keyboard opener, the watcher gets null and its start does nothing.
  std::unique_ptr<platform::KeyboardState> keys = options_.openKeyboard ? options_.openKeyboard() : nullptr;
  screenshotWatcher_ = std::make_unique<ScreenshotKeyWatcher>(
      std::move(keys), [this] { return settings_.screenshots.load(); }, [this] { takeScreenshot(); });
  screenshotWatcher_->start();
  keeper_.start();

  // steered is set before the handlers, so a handler that fires at once finds this Monitor.
  if (options_.registerInstructionHandlers) {
    steered.store(this);
    setStartFunction(onStartInstruction);
    setStopFunction(onStopInstruction);
    setRestartFunction(onRestartInstruction);
    setFinalFunction(onFinalInstruction);
  }
}

bool Monitor::createWindow() {
  refreshNotificationArea();
  std::u16string tip = cutText(utf8ToUtf16(kComponentName), kTipLimit);
  return shell_.addTrayIcon(kIconStart, utf16ToUtf8(tip));
}

// Ends the Keeper first, then both watchers. Each end joins its thread, and a second call finds
// nothing left to join.
void Monitor::shutDown() {
  // The program raises the exit flag first; ending them also works without it.
  keeper_.end();
  if (screenshotWatcher_) screenshotWatcher_->end();
  if (sequenceWatcher_) sequenceWatcher_->end();
}

void Monitor::command(uint32_t id) {
  switch (id) {
    // Both ids quit: they stop the service, remove the icon and end the shell's loop.
    case kCommandFinal:
    case kCommandQuit:
      logNormal("Click MonitorFinal", "");
      quitFunction();
      break;
    case kCommandStop:
      logNormal("Click Penwright Stop", "");
      keeper_.stopFunction();
      break;
    case kCommandStart:
      logNormal("Click Penwright Start", "");
      keeper_.startFunction();
      break;
    case kCommandRestart:
      logNormal("Click Penwright Restart", "");
      keeper_.restartFunction();
      break;
    case kCommandAbout:
      logNormal("Click ShowMonitorAbout", "");
      showAbout();
      break;
    case kCommandDebugOn:
    case kCommandDebugOnToo:
      logNormal("Click startDebugMode", "");
      debugModeOn();
      break;
    case kCommandDebugOff:
    case kCommandDebugOffToo:
      logNormal("Click stopDebugMode", "");
      debugModeOff();
      break;
    case kCommandTradChinese:
      switchLanguage(kLanguageTradChinese);
      break;
    case kCommandEnglish:
      switchLanguage(kLanguageEnglish);
      break;
    case kCommandJapanese:
      switchLanguage(kLanguageJapanese);
      break;
    case kCommandSimpChinese:
      switchLanguage(kLanguageSimpChinese);
      break;
    case kCommandSilentMode:
      // Each toggle flips the atomic setting, then rewriteSettings saves the file and rebuilds the
      // menu.
      settings_.silentMode.store(!settings_.silentMode.load());
      rewriteSettings();
      break;
    case kCommandScreenshots:
      logNormal("Click ScreenCutter", "");
      settings_.screenshots.store(!settings_.screenshots.load());
      rewriteSettings();
      break;
    case kCommandAutoUpdateCheck:
      settings_.autoCheckUpdate.store(!settings_.autoCheckUpdate.load());
      rewriteSettings();
      break;
    case kCommandUpdateCheck:
      startUpdateCheck();
      break;
    case kCommandBusinessSettings:
      startBusinessSettings(dataFolder_);
      break;
    default:
      break;
  }
}

void Monitor::rewriteSettings() {
  writeSettings(settingsPath(), settings_);
  shell_.menuChanged();
}

void Monitor::trayCallback(int64_t lParam) {
  if (lParam == kTrayDoubleClick) {
    // Both actions are posted to the shell's thread rather than run inside the tray callback.
    shell_.post([this] { showAbout(); });
  } else if (lParam == kTrayRightButtonDown) {
    shell_.post([this] { shell_.popUpMenu(); });
  }
}

void Monitor::copyData(const std::string& data) {
  // An empty string is passed as null. A message that fails verification is dropped with a
  // warning.
  MessagePtr message = parseMessage(data.empty() ? nullptr : data.c_str());
  if (!verifyMessage(message.get())) {
    logWarning("Verify PenwrightMessage fail", "");
    return;
  }
  // The instruction and text are copied before freeMessage releases the message.
  const std::string instruction = *message->instruction;
  const std::string text = *message->message;
  freeMessage(std::move(message));
  logNormal("Receive COPYDATA message: ", instruction.c_str());
  // MonitorStart and Start both resume keeping the service; Suicide quits the whole Monitor.
  if (instruction == kInstructionMonitorStart || instruction == kInstructionStart) {
    keeper_.startFunction();
  } else if (instruction == kInstructionStop) {
    keeper_.stopFunction();
  } else if (instruction == kInstructionRestart) {
    keeper_.restartFunction();
  } else if (instruction == kInstructionSuicide) {
    quitFunction();
  } else {
    logNormal("Receive unknow instruction: ", instruction.c_str());
    logNormal("Receive unknow message: ", text.c_str());
  }
}

void Monitor::onCommand(uint32_t id) { command(id); }

std::vector<platform::MenuEntry> Monitor::menu() {
  std::vector<platform::MenuEntry> entries;
  // The menu is rebuilt from the current state on each call: Stop and Restart while the service
  // shows as running, Start otherwise.
  if (shownRunning_.load()) {
    entries.push_back(item(kCommandStop, texts_.getUtf8(TextId::kMenuStop)));
    entries.push_back(item(kCommandRestart, texts_.getUtf8(TextId::kMenuRestart)));
  } else {
    entries.push_back(item(kCommandStart, texts_.getUtf8(TextId::kMenuStart)));
  }

  platform::MenuEntry languages = item(0, texts_.getUtf8(TextId::kMenuLanguage));
  languages.kind = platform::MenuEntry::Kind::kSubmenu;
  const int current = language_.load();
  languages.children.push_back(checkItem(kCommandTradChinese, texts_.getUtf8(TextId::kTradChinese),
                                         current == kLanguageTradChinese));
  languages.children.push_back(
      checkItem(kCommandEnglish, texts_.getUtf8(TextId::kEnglish), current == kLanguageEnglish));
  languages.children.push_back(
      checkItem(kCommandJapanese, texts_.getUtf8(TextId::kJapanese), current == kLanguageJapanese));
  languages.children.push_back(checkItem(kCommandSimpChinese, texts_.getUtf8(TextId::kSimpChinese),
                                         current == kLanguageSimpChinese));
  entries.push_back(std::move(languages));

  // The check mark means balloons are shown, which is the inverse of silent mode.
  entries.push_back(
      checkItem(kCommandSilentMode, texts_.getUtf8(TextId::kMenuSystemHint), !settings_.silentMode.load()));
  entries.push_back(item(kCommandAbout, texts_.getUtf8(TextId::kMenuAbout)));
  if (debugMenu_.load()) {
    entries.push_back(separator());
    entries.push_back(
        checkItem(kCommandScreenshots, texts_.getUtf8(TextId::kMenuScreenshots), settings_.screenshots.load()));
    entries.push_back(item(kCommandDebugOffToo, texts_.getUtf8(TextId::kTurnOffDebugMode)));
  }
  entries.push_back(separator());
  entries.push_back(item(kCommandQuit, texts_.getUtf8(TextId::kMenuQuit)));
  return entries;
}

void Monitor::onActivate() { showAbout(); }

void Monitor::onIconRestored(bool ok) {
  if (!ok) logNormal("Add icon: ", "fail");
}

// Every balloon passes through here and is cut to kBalloonLimit units.
void Monitor::showBalloon(const std::u16string& text) {
  shell_.showBalloon(utf16ToUtf8(cutText(text, kBalloonLimit)));
}

void Monitor::serviceStarted() {
  shownRunning_.store(true);
  shell_.setTrayIcon(kIconRunning);
  shell_.menuChanged();
  if (settings_.silentMode.load()) return;
  // takeRestartingFlag clears the flag, so only the first start after a restart reports a restart.
  TextId state = keeper_.takeRestartingFlag() ? TextId::kServiceRestarted : TextId::kServiceTurnedOn;
  showBalloon(utf8ToUtf16(kComponentName) + u" " + texts_.get(state));
}

void Monitor::serviceStopped() {
  shownRunning_.store(false);
  shell_.setTrayIcon(kIconStopped);
  shell_.menuChanged();
  // While restarting, the stop is part of the restart and gets no balloon.
  if (settings_.silentMode.load() || keeper_.restartingFlag()) return;
  showBalloon(utf8ToUtf16(kComponentName) + u" " + texts_.get(TextId::kServiceTurnedOff));
}

void Monitor::quitFunction() {
  // The stop comes first, so the service is ended before the icon and the shell's loop go.
  keeper_.stopFunction();
  shell_.removeTrayIcon();
  shell_.quit();
}

void Monitor::switchLanguage(int code) {
  if (!isLanguageCode(code)) return;
  language_.store(code);
  texts_.load(code);
  // Maps the code to its name text; the last branch covers kLanguageSimpChinese.
  TextId name = code == kLanguageTradChinese  ? TextId::kTradChinese
                : code == kLanguageEnglish    ? TextId::kEnglish
                : code == kLanguageJapanese   ? TextId::kJapanese
                                              : TextId::kSimpChinese;
  shell_.menuChanged();
  showBalloon(texts_.get(TextId::kSwitchTo) + texts_.get(name));
}

void Monitor::showAbout() {
  // The exchange lets only one About box open at a time; the box's close callback clears the flag.
  if (aboutOpen_.exchange(true)) return;
  texts_.load(language_.load());
  std::u16string text = texts_.get(debugMenu_.load() ? TextId::kFullAbout : TextId::kShortAbout);
  std::u16string label = texts_.get(TextId::kVersionLabel);
  // collect fills only an empty list, so the list is cleared first. The common application data
  // folder then adds components only when the data folder yielded none.
  components_.clear();
  components_.collect(dataFolder_.c_str(), label);
  std::optional<std::string> appData = platform::commonAppDataDirectory();
  if (appData) components_.collect(utf8ToUtf16(*appData + "/" + kComponentName).c_str(), label);
  text = fillAboutText(text, components_.text());
  // The key watcher starts before the box is shown, and it scans only while aboutOpen_ is true.
  startKeySequenceWatcher();
  shell_.showMessageBox(kAboutCaption, utf16ToUtf8(text), kIconStart, [this] { aboutOpen_.store(false); });
}

void Monitor::startKeySequenceWatcher() {
  // The exchange registers the three sequences and creates the watcher only on the first About
  // box.
  if (sequencesRegistered_.exchange(true)) return;
  for (const std::vector<uint32_t>* codes : {&firstKeySequence(), &secondKeySequence(), &thirdKeySequence()}) {
    sequences_.add(codes->data(), codes->size(), [this] { toggleDebugMode(); });
  }
  std::unique_ptr<platform::KeyboardState> keys = options_.openKeyboard ? options_.openKeyboard() : nullptr;
  sequenceWatcher_ =
      std::make_unique<KeySequenceWatcher>(std::move(keys), [this] { return aboutOpen_.load(); }, sequences_);
  sequenceWatcher_->start();
}

void Monitor::toggleDebugMode() {
  if (debugMenu_.load()) {
    debugModeOff();
  } else {
    debugModeOn();
  }
}

void Monitor::pulseDebugEvent() {
  if (debugEvent_) debugEvent_->pulse();
}

void Monitor::debugModeOn() {
  debugMenu_.store(true);
  // The About box closes first, because its text, short or full, depends on debugMenu_, which has
  // just changed.
  shell_.closeMessageBox(kAboutCaption);
  std::u16string desktop = getDesktopFolder().value_or(std::u16string());
  // An empty ini path or a failed write only logs a warning; the log folder and the new log still
  // follow.
  if (logIniPath_.empty() || !writeTextFile(logIniPath_.c_str(), logIniText(desktop).c_str())) {
    logWarning("[Warning] ", "Write log ini file fail");
  }
  std::u16string folder = logFolder(desktop);
  logNormalWide("Try to create: ", folder.c_str());
  setFolderPath(folder + u"/");
  makeDirectories();
  // The log restarts under the same tag in the new folder, and the pulse then signals the named
  // debug event.
  setLog(options_.logTag.c_str());
  pulseDebugEvent();
  shell_.menuChanged();
  showBalloon(texts_.get(TextId::kTurnOnDebugMode));
}

void Monitor::debugModeOff() {
  debugMenu_.store(false);
  shell_.closeMessageBox(kAboutCaption);
  // Removing the ini file keeps the debug menu hidden on the next start.
  if (!logIniPath_.empty()) platform::removeFile(utf16ToUtf8(logIniPath_));
  logOff();
  pulseDebugEvent();
  shell_.menuChanged();
  showBalloon(texts_.get(TextId::kTurnOffDebugMode));
}

std::string Monitor::screenshotPath() const {
  std::string desktop = getDesktopFolderNarrow().value_or(std::string());
  std::string base = desktop + "/" + kComponentName + " " + texts_.getUtf8(TextId::kMenuScreenshots) + " " +
                     makeTimeText();
  std::string path = base + ".png";
  // Tries "<base>.png" first, then " (2).png" up to " (99).png" while the name exists. If all of
  // them exist, the " (99)" name is returned anyway.
  for (int n = 2; n <= kMaxScreenshotSuffix && platform::fileExists(path); ++n) {
    path = base + " (" + std::to_string(n) + ").png";
  }
  return path;
}

void Monitor::takeScreenshot() {
  // Runs on the screenshot watcher's thread, so the delay below holds only that thread.
  std::string path = screenshotPath();
  if (!options_.captureScreen || !options_.captureScreen(path)) {
    // No success balloon for a picture that was not saved.
    logError("Screenshot fail: ", path.c_str());
    return;
  }
  // The ==FileName== placeholder in the saved text becomes the path; a failed replacement leaves
  // the balloon empty.
  std::u16string message = replaceAllWide(texts_.get(TextId::kScreenshotSaved).c_str(), u"==FileName==",
                                          utf8ToUtf16(path).c_str())
                               .value_or(std::u16string());
  interruptibleWait(kScreenshotBalloonDelayMs);
  showBalloon(message);
}

}  // namespace monitor
