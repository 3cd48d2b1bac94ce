/*
 * Runs the service as a child process on the Keeper's loop thread and uses each exit code to
 * decide whether to run it again. The menu and control-message functions only change the shared
 * atomic state, ready and restarting flags, and keepAlive polls these between runs. run first ends
 * any leftover service copies and hooks up the session-away flag, then stays in keepAlive until
 * the loop ends.
 */
#include "PenwrightMonitor/Keeper.h"

#include <exception>
#include <vector>

#include "PenwrightMonitor/MonitorNames.h"
#include "PenwrightMonitor/NotificationArea.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/MessageChannel.h"
#include "PenwrightUtil/Paths.h"
#include "PenwrightUtil/ProgramControl.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/Wait.h"
#include "platform/files.h"
#include "platform/process.h"

namespace monitor {

namespace {

// The crash pause starts at 500 ms and grows by attempt × 500 ms. Attempts are numbered 0 to
// kLastAttempt, so at most five runs happen in a row.
constexpr uint32_t kFirstBackOffMs = 500;
constexpr uint32_t kBackOffStepMs = 500;
constexpr uint32_t kStepMs = 100;
constexpr uint32_t kAwayStepMs = 1000;
constexpr int kLastAttempt = 4;
// Reported when the service cannot be started at all: like a crash, so the
// pause and the attempt limit still hold.
constexpr int kCannotStart = -1;

}  // namespace

std::string defaultServicePath() {
  std::optional<std::u16string> folder = getModuleDirectory();
  if (folder) {
    std::string path = utf16ToUtf8(*folder) + "/" + kMainProgramFile;
    if (platform::fileExists(path)) return path;
  }
  return kMainProgramFile;
}

Keeper::Keeper(KeeperOptions options, KeeperEvents& events) : options_(std::move(options)), events_(events) {}

Keeper::~Keeper() { end(); }

void Keeper::start() {
  loop_.start([this] { run(); });
}

void Keeper::end() { loop_.end(); }

void Keeper::join() { loop_.join(); }

void Keeper::startFunction() { state_.store(KeeperState::kRunning); }

void Keeper::stopFunction() {
  // The exchange makes a second stop a no-op. Only the call that moves the state to stopped sends
  // the stop message, waits briefly, then ends the service by force.
  if (state_.exchange(KeeperState::kStopped) == KeeperState::kStopped) return;
  sendIPCMsgWin(kMonitorProgramName, options_.programName.c_str(), kInstructionStop);
  interruptibleWait(kStepMs);
  endService();
}

void Keeper::restartFunction() {
  // The restarting flag is set before the service ends, so the stopped indication stays quiet and
  // the next started one reports a restart. ready stays false until the old service is gone, which
  // holds keepAlive's outer loop back.
  restarting_.store(true);
  state_.store(KeeperState::kRestarting);
  ready_.store(false);
  sendIPCMsgWin(kMonitorProgramName, options_.programName.c_str(), kInstructionRestart);
  interruptibleWait(kStepMs);
  endService();
  ready_.store(true);
}

bool Keeper::endService() { return killProgramReportingSend(options_.programName.c_str(), kMonitorProgramName); }

int Keeper::runService(int attempt) {
  std::vector<std::string> argv = {options_.programPath, std::to_string(attempt)};
  pid_t pid = platform::startProcess(argv);
  if (pid < 0) {
    logError("Start Penwright main program fail: ", options_.programPath.c_str());
    return kCannotStart;
  }
  // Waited for in steps, so that the Monitor can end while the service runs
  // on (only the quit function ends the service).
  for (;;) {
    // Each call waits at most kStepMs. An exit code ends the loop; an ending loop instead leaves
    // the service running and returns kStillActive.
    int code = platform::waitProcess(pid, kStepMs);
    if (code != platform::kStillActive) return code;
    if (ending()) return platform::kStillActive;
  }
}

void Keeper::keepAlive() {
  while (!ending()) {
    if (switchedOut_.load() != 0) {
      while (switchedOut_.load() != 0 && !ending()) pause(kAwayStepMs);
      pause(kStepMs);
      refreshNotificationArea();
    }
    while (state_.load() == KeeperState::kStopped && !ending()) pause(kStepMs);
    while (!ready_.load() && !ending()) pause(kStepMs);
    if (ending()) return;

    int attempt = 0;
    while (!ending()) {
      logNormal("Start Penwright main program", "");
      events_.serviceStarted();
      int code = runService(attempt);
      if (code == platform::kStillActive && ending()) return;
      if (code == 0) {
        attempt = 0;
        backOff_ = kFirstBackOffMs;
      } else {
        logErrorNumber("Penwright error: ", code);
        // A positive exit code stops keeping the service: the outer loop then waits until
        // startFunction runs.
        if (code > 0) {
          state_.store(KeeperState::kStopped);
        } else {
          // Crash pauses accumulate. Starting from 500 ms, attempts 0, 1, 2, 3 and 4 leave pauses
          // of 500, 1000, 2000, 3500 and 5500 ms.
          backOff_ += static_cast<uint32_t>(attempt) * kBackOffStepMs;
        }
      }
      pause(kStepMs);
      events_.serviceStopped();
      pause(backOff_);
      // A session switch-out leaves the inner loop. The outer loop then sleeps in kAwayStepMs
      // steps until the session is back, and refreshes the notification area.
      if (switchedOut_.load() != 0) {
        logNormal("[Keeper] ", "Detect user switch out event, into sleep mode");
        break;
      }
      if (attempt == kLastAttempt) {
        logNormal("[Keeper] ", "Restart main program too many times, shutdown Keeper");
        state_.store(KeeperState::kStopped);
      }
      if (state_.load() != KeeperState::kRunning) break;
      if (++attempt > kLastAttempt) break;
    }
  }
}

void Keeper::run() {
  // Ends any copy of the service still running before this thread starts its own.
  endService();
  switchedOut_.store(0);
  if (options_.useMessageChannel) {
    setSessionAwayFlag(&switchedOut_);
    startMessageReceivers(kMonitorChannel);
  }
  backOff_ = kFirstBackOffMs;
  try {
    keepAlive();
  } catch (const std::exception& error) {
    logError("exception occurred: ", error.what());
  }
  if (options_.useMessageChannel) {
    // The receivers end with the process-wide exit flag only.
    if (exitFlagIsSet()) stopMessageReceivers();
    setSessionAwayFlag(nullptr);
  }
}

}  // namespace monitor
