// Entry of the Monitor program: the log, the single-instance lock, the
// Monitor's start-up, the hidden window and the desktop's loop, and the
// orderly shutdown that joins every thread.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "PenwrightMonitor/HeadlessShell.h"
#include "PenwrightMonitor/Monitor.h"
#include "PenwrightMonitor/MonitorNames.h"
#include "PenwrightMonitor/TrayWindow.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/SessionId.h"
#include "PenwrightUtil/SessionNotifications.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/UserMutex.h"
#include "PenwrightUtil/Wait.h"
#include "platform/desktop_shell.h"
#include "platform/key_state.h"
#include "platform/screen_capture.h"
#include "platform/stop_signal.h"

namespace {

constexpr uint32_t kInstanceLockTimeoutMs = 2000;

std::unique_ptr<platform::DesktopShell> openShell() {
  std::unique_ptr<platform::DesktopShell> shell;
  try {
    shell = platform::openDesktopShell();
  } catch (const std::exception& error) {
    logError("exception occurred: ", error.what());
  }
  if (shell) return shell;
  // No display: no icon or menu, but the service is kept alive all the same.
  logNormal("Desktop: ", "headless");
  return std::make_unique<monitor::HeadlessShell>();
}

monitor::MonitorOptions monitorOptions(platform::DesktopShell& shell, const std::string& logTag) {
  monitor::MonitorOptions options;
  options.shell = &shell;
  options.openKeyboard = [] { return platform::openKeyboardState(); };
  options.captureScreen = [](const std::string& path) { return platform::captureScreenPng(path); };
  options.keeper.programPath = monitor::defaultServicePath();
  options.keeper.programName = monitor::kMainProgramName;
  options.logTag = logTag;
  return options;
}

// Everything after the lock; returns once the Monitor is to end.
void runMonitor(const std::string& logTag) {
  std::unique_ptr<platform::DesktopShell> shell = openShell();
  monitor::Monitor monitor(monitorOptions(*shell, logTag));
  std::unique_ptr<monitor::TrayWindow> window;
  try {
    monitor.startUp();
    if (monitor::requestAboutFromRunningMonitor()) {
      logNormal("Monitor already running: ", "About requested");
    } else if ((window = monitor::TrayWindow::create(monitor)) != nullptr && monitor.createWindow()) {
      window->start();
      shell->run(monitor);
    }
  } catch (const std::exception& error) {
    logError("exception occurred: ", error.what());
  }
  wakeAllWaits();
  monitor.shutDown();
  window.reset();
}

}  // namespace

int main() {
  platform::installStopSignalFlag();
  const std::string logTag = "PenwrightMonitor-" + newSessionId();
  setLog(logTag.c_str());

  UserMutex instance = lockUserMutex(utf8ToUtf16(monitor::kMonitorProgramName).c_str(), kInstanceLockTimeoutMs);
  if (!instance) {
    logError("Lock ORBIXKESTRELPenwrightMonitor.exe", " failed");
    // The user started the Monitor again: the running one shows its About box.
    monitor::requestAboutFromRunningMonitor();
    return 0;
  }

  attachSessionNotifications();
  try {
    runMonitor(logTag);
  } catch (const std::exception& error) {
    logError("exception occurred: ", error.what());
    wakeAllWaits();
  } catch (...) {
    logError("exception occurred: ", "unknown exception");
    wakeAllWaits();
  }
  unlockUserMutex(std::move(instance));
  logNormal(monitor::kMonitorProgramName, " terminated.");
  return 0;
}
