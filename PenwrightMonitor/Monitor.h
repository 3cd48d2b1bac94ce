// The Monitor's logic, toolkit-free: start-up after the single-instance lock,
// the command table, the control messages, the menu model, balloons, debug
// mode, languages, the About box, screenshots and the Keeper. The desktop is
// reached only through platform::DesktopShell, so the whole of it runs with
// the headless shell in tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PenwrightMonitor/InstalledComponents.h"
#include "PenwrightMonitor/Keeper.h"
#include "PenwrightMonitor/KeySequences.h"
#include "PenwrightMonitor/KeyWatchers.h"
#include "PenwrightMonitor/Settings.h"
#include "PenwrightMonitor/Texts.h"
#include "platform/desktop_shell.h"
#include "platform/key_state.h"
#include "platform/named_event.h"

namespace monitor {

// Command identifiers of the menu and of WM_COMMAND senders.
enum Command : uint32_t {
  kCommandFinal = 40002,
  kCommandQuit = 40003,
  kCommandStop = 61001,
  kCommandStart = 61002,
  kCommandRestart = 61003,
  kCommandAbout = 61004,
  kCommandDebugOn = 61005,
  kCommandDebugOff = 61006,
  kCommandTradChinese = 61007,
  kCommandEnglish = 61008,
  kCommandSimpChinese = 61010,
  kCommandSilentMode = 61011,
  kCommandScreenshots = 61012,
  kCommandJapanese = 61013,
  kCommandDebugOnToo = 61014,
  kCommandDebugOffToo = 61015,
  kCommandUpdateCheck = 61017,
  kCommandAutoUpdateCheck = 61018,
  kCommandBusinessSettings = 61203,
};

struct MonitorOptions {
  platform::DesktopShell* shell = nullptr;  // required, outlives the Monitor
  // A keyboard connection per watcher; none (or nullptr) without a display.
  std::function<std::unique_ptr<platform::KeyboardState>()> openKeyboard;
  // Saves the screen as PNG at the path; false when it could not.
  std::function<bool(const std::string& path)> captureScreen;
  KeeperOptions keeper;
  // Fills the channel's instruction handlers with this Monitor (once per process).
  bool registerInstructionHandlers = true;
  // The log tag made at start ("PenwrightMonitor-<session id>"), for
  // restarting the log when debug mode goes on.
  std::string logTag = "PenwrightMonitor";
};

class Monitor : public KeeperEvents, public platform::DesktopShellEvents {
 public:
  explicit Monitor(MonitorOptions options);
  ~Monitor() override;
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Start-up after the single-instance lock: environment line, language and
  // texts, data folder and installed components, settings file, debug-change
  // event, log settings file and debug menu, the screenshot key watcher and
  // the Keeper, the instruction handlers.
  void startUp();
  // The hidden window's creation: the tray icon. False when it cannot be added.
  bool createWindow();
  // Ends and joins every thread of the Monitor (the Keeper, the key watchers).
  void shutDown();

  // The window procedure's parts.
  void command(uint32_t id);
  void trayCallback(int64_t lParam);
  // A WM_COPYDATA control message: verified, then acted on.
  void copyData(const std::string& data);

  // The functions behind the commands.
  void showAbout();
  void debugModeOn();
  void debugModeOff();
  void toggleDebugMode();
  void switchLanguage(int code);
  // Stops the service, removes the tray icon and ends the shell's loop.
  void quitFunction();
  void takeScreenshot();
  // A balloon (always shown: the silent rule belongs to the indications).
  void showBalloon(const std::u16string& text);

  // platform::DesktopShellEvents
  void onCommand(uint32_t command) override;
  std::vector<platform::MenuEntry> menu() override;
  void onActivate() override;
  void onIconRestored(bool ok) override;

  // KeeperEvents
  void serviceStarted() override;
  void serviceStopped() override;

  Keeper& keeper() { return keeper_; }
  MonitorSettings& settings() { return settings_; }
  const TextTable& texts() const { return texts_; }
  KeySequences& keySequences() { return sequences_; }
  int language() const { return language_.load(); }
  bool debugMenu() const { return debugMenu_.load(); }
  bool serviceShownRunning() const { return shownRunning_.load(); }
  bool aboutOpen() const { return aboutOpen_.load(); }
  const std::u16string& dataFolder() const { return dataFolder_; }
  std::u16string settingsPath() const;
  const std::u16string& logIniFile() const { return logIniPath_; }

 private:
  void rewriteSettings();
  void startKeySequenceWatcher();
  void pulseDebugEvent();
  std::string screenshotPath() const;

  MonitorOptions options_;
  platform::DesktopShell& shell_;
  TextTable texts_;
  MonitorSettings settings_;
  InstalledComponents components_;
  KeySequences sequences_;
  Keeper keeper_;
  std::unique_ptr<ScreenshotKeyWatcher> screenshotWatcher_;
  std::unique_ptr<KeySequenceWatcher> sequenceWatcher_;
  std::atomic<bool> sequencesRegistered_{false};
  std::unique_ptr<platform::NamedEvent> debugEvent_;
  std::u16string dataFolder_;
  std::u16string logIniPath_;
  std::atomic<int> language_{kLanguageTradChinese};
  std::atomic<bool> shownRunning_{false};
  std::atomic<bool> debugMenu_{false};
  std::atomic<bool> aboutOpen_{false};
};

}  // namespace monitor
