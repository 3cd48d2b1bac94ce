/*
 * Wraps a message window named after the Monitor program and pumps it on its own thread. Copy-data
 * messages and tray callbacks are handed to the Monitor, and a stop signal becomes a single quit.
 */
#include "PenwrightMonitor/TrayWindow.h"

#include <exception>

#include "PenwrightMonitor/Monitor.h"
#include "PenwrightMonitor/MonitorNames.h"
#include "PenwrightUtil/Log.h"
#include "platform/stop_signal.h"

namespace monitor {

namespace {

constexpr uint32_t kPumpStepMs = 50;

}  // namespace

std::unique_ptr<TrayWindow> TrayWindow::create(Monitor& monitor) {
  std::unique_ptr<platform::MessageWindow> window = platform::MessageWindow::create(kMonitorProgramName);
  if (!window) return nullptr;
  return std::unique_ptr<TrayWindow>(new TrayWindow(monitor, std::move(window)));
}

TrayWindow::TrayWindow(Monitor& monitor, std::unique_ptr<platform::MessageWindow> window)
    : monitor_(monitor), window_(std::move(window)) {}

TrayWindow::~TrayWindow() { loop_.end(); }

void TrayWindow::start() {
  loop_.start([this] { run(); });
}

void TrayWindow::procedure(const platform::WindowMessage& message) {
  // Exceptions from the Monitor are caught and logged so that none escapes into the pump loop.
  // Other message numbers are ignored.
  try {
    if (message.number == platform::kWmCopyData) {
      monitor_.copyData(message.data);
    } else if (message.number == kTrayCallbackMessage) {
      monitor_.trayCallback(message.lParam);
    }
  } catch (const std::exception& error) {
    logError("exception occurred: ", error.what());
  } catch (...) {
    logError("exception occurred: ", "unknown exception");
  }
}

void TrayWindow::run() {
  bool closing = false;
  const platform::WindowProcedure procedure = [this](const platform::WindowMessage& m) { this->procedure(m); };
  while (!loop_.ending()) {
    window_->pumpOne(procedure, kPumpStepMs);
    // closing makes quitFunction run at most once per run, however often stopSignalReceived
    // reports true.
    if (!closing && platform::stopSignalReceived()) {
      closing = true;
      monitor_.quitFunction();
    }
  }
}

// Posts the tray double-click code to the window of an already running Monitor. Returns false when
// no such window exists or the post fails.
bool requestAboutFromRunningMonitor() {
  if (!platform::windowExists(kMonitorProgramName)) return false;
  return platform::postWindowMessage(kMonitorProgramName, kTrayCallbackMessage, 0, kTrayDoubleClick);
}

}  // namespace monitor
