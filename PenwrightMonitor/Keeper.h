// The Keeper: the Monitor's thread that keeps the service running. It starts
// the service with the attempt number as its only argument, waits for it to
// end and decides from the exit code: 0 start again, positive stop keeping
// it, negative (a crash) start again after a growing pause, at most five
// attempts in a row. It sleeps while the user's session is away.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "PenwrightMonitor/LoopThread.h"

namespace monitor {

enum class KeeperState : int { kRunning = 1, kStopped = 2, kRestarting = 3 };

// The started and stopped indications (tray icon and balloons).
class KeeperEvents {
 public:
  virtual ~KeeperEvents() = default;
  virtual void serviceStarted() = 0;
  virtual void serviceStopped() = 0;
};

struct KeeperOptions {
  // The service's file: the Monitor's own folder holds it in the install layout.
  std::string programPath;
  // The name it runs under and receives control messages as.
  std::string programName;
  // The Monitor's channel and its session-away flag; off where several
  // Keepers live in one process (the channel exists once per process).
  bool useMessageChannel = true;
};

// The service's file beside the running program, or the bare file name (looked
// up in PATH) when it is not there.
std::string defaultServicePath();

class Keeper {
 public:
  Keeper(KeeperOptions options, KeeperEvents& events);
  ~Keeper();
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  // Starts the thread.
  void start();
  // Ends the thread's loops without the process-wide exit flag (which also
  // ends them), then joins it. A service that still runs is left running.
  void end();
  // Joins the thread once the exit flag is raised.
  void join();

  // The four functions the menu and the control messages call (the quit
  // function is the Monitor's: stop plus leaving).
  void startFunction();
  void stopFunction();
  void restartFunction();

  KeeperState state() const { return state_.load(); }
  // Set by the restart function; the next started indication takes it.
  bool takeRestartingFlag() { return restarting_.exchange(false); }
  bool restartingFlag() const { return restarting_.load(); }
  // 1 while the session is locked or disconnected.
  std::atomic<uint8_t>& switchedOutFlag() { return switchedOut_; }

  // Ends every running copy of the service (Suicide message, then by force).
  bool endService();

 private:
  void run();
  void keepAlive();
  int runService(int attempt);
  bool ending() const { return loop_.ending(); }
  void pause(uint32_t milliseconds) const { loop_.pause(milliseconds); }

  KeeperOptions options_;
  KeeperEvents& events_;
  LoopThread loop_;
  std::atomic<KeeperState> state_{KeeperState::kRunning};
  std::atomic<bool> ready_{true};
  std::atomic<bool> restarting_{false};
  std::atomic<uint8_t> switchedOut_{0};
  uint32_t backOff_ = 500;
};

}  // namespace monitor
