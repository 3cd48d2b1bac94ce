// The receiving program of the channel tests: runs the message receivers on a
// channel with the handlers named on its command line, each of which logs a
// line, and reports changes of its session-away flag.
//
//   message_receiver <log prefix> <channel> [start] [stop] [restart] [final] [away]
//
// stop and final also raise the exit flag, as the service's final function
// does. Ends with exit code 3 after an orderly stop (exit flag raised, both
// receivers joined), 4 when the receivers could not start; the channel itself
// ends it with 0 on Suicide or a session change without a final function.
#include <atomic>
#include <cstdint>
#include <string>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/MessageChannel.h"
#include "PenwrightUtil/Wait.h"

namespace {

constexpr int kOrderlyEnd = 3;
constexpr int kNotStarted = 4;

std::atomic<uint8_t> awayFlag{0};

void onStart() { logNormal("[Receiver] start handler", ""); }
void onRestart() { logNormal("[Receiver] restart handler", ""); }
void onStop() {
  logNormal("[Receiver] stop handler", "");
  wakeAllWaits();
}
void onFinal() {
  logNormal("[Receiver] final handler", "");
  wakeAllWaits();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  setLog(argv[1]);
  bool withAwayFlag = false;
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "start") setStartFunction(onStart);
    if (option == "stop") setStopFunction(onStop);
    if (option == "restart") setRestartFunction(onRestart);
    if (option == "final") setFinalFunction(onFinal);
    if (option == "away") withAwayFlag = true;
  }
  if (withAwayFlag) setSessionAwayFlag(&awayFlag);
  if (!startMessageReceivers(argv[2])) return kNotStarted;
  logNormal("[Receiver] running", "");
  uint8_t seen = awayFlag.load();
  while (!exitFlagIsSet()) {
    interruptibleWait(10);
    uint8_t now = awayFlag.load();
    if (now != seen) logNormalNumber("[Receiver] away flag: ", now);
    seen = now;
  }
  stopMessageReceivers();
  logNormal("[Receiver] ended", "");
  return kOrderlyEnd;
}
