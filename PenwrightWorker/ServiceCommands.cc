#include "PenwrightWorker/ServiceCommands.h"

#include <cstdint>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/MessageChannel.h"
#include "PenwrightUtil/ProgramControl.h"
#include "PenwrightUtil/Wait.h"
#include "PenwrightWorker/ProgramStart.h"
#include "PenwrightWorker/WorkerNames.h"

namespace worker {
namespace {

// Time for the watchdog to end before the Monitor goes, so that it does not
// reset the system behind our back.
constexpr uint32_t kAfterWatchdogSuicideMs = 500;

bool monitorRuns() { return isProgramRunning(u"ORBIXKESTRELPenwrightMonitor.exe"); }

void tellMonitor(const char* instruction) { sendMessage(kWorkerName, kMonitorWindowName, instruction); }

// Start and Restart reach a running Monitor; without one, starting it is the
// whole job (it starts the service itself).
void tellOrStartMonitor(const char* instruction) {
  if (monitorRuns()) {
    tellMonitor(instruction);
  } else {
    startMonitor();
  }
}

// Ends the watchdog, the Monitor and the service, in that order.
void stopArea() {
  logNormal("Stop area", "");
  useMessageChannelForSuicide();
  sendMessage(kWorkerName, kWatchdogChannel, kInstructionSuicide);
  interruptibleWait(kAfterWatchdogSuicideMs);
  killProgram(kMonitorWindowName, kWorkerName);
  killProgram(kMainChannel, kWorkerName);
}

void reset() {
  stopArea();
  startMonitor();
  logNormal("Reset complete", "");
  startWatchdog();
}

}  // namespace

void runServiceCommand(CommandWord word) {
  switch (word) {
    case CommandWord::kStart:
      tellOrStartMonitor(kInstructionStart);
      break;
    case CommandWord::kStop:
      tellMonitor(kInstructionStop);
      break;
    case CommandWord::kRestart:
      tellOrStartMonitor(kInstructionRestart);
      break;
    case CommandWord::kAllStop:
      stopArea();
      break;
    case CommandWord::kReset:
      reset();
      break;
    default:
      // "-monitorstart" only takes the command lock.
      break;
  }
}

}  // namespace worker
