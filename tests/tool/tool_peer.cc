// Second process of the cross-process tests of the system helpers.
//   tool_peer trylock NAME          exit 0 when the lock was NOT available, 10 when it was taken
//   tool_peer hold NAME MARKER MS   take the lock, create MARKER, hold MS ms; exit 2 when not taken
//   tool_peer sleep MS              just run for MS ms
//   tool_peer exit N                exit with N
//   tool_peer deleteself            start the delayed removal of this program's file
//   tool_peer killself              killProgram of our own name; exit 0 when it reports success
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "PenwrightUtil/Command.h"
#include "PenwrightUtil/ProgramControl.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/UserMutex.h"
#include "platform/folders.h"

namespace {

void sleepMs(const char* text) { std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(text))); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string mode = argv[1];
  if (mode == "trylock" && argc == 3) {
    UserMutex lock = lockUserMutex(utf8ToUtf16(argv[2]).c_str(), 0);
    return lock ? 10 : 0;
  }
  if (mode == "hold" && argc == 5) {
    UserMutex lock = lockUserMutex(utf8ToUtf16(argv[2]).c_str(), 0);
    if (!lock) return 2;
    std::ofstream(argv[3]) << "held";
    sleepMs(argv[4]);
    unlockUserMutex(std::move(lock));
    return 0;
  }
  if (mode == "sleep" && argc == 3) {
    sleepMs(argv[2]);
    return 0;
  }
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "deleteself") return deleteSelfLater() ? 0 : 1;
  if (mode == "killself") {
    auto self = platform::programPath();
    if (!self) return 3;
    std::string name = self->substr(self->rfind('/') + 1);
    return killProgram(name.c_str(), "ToolPeer") ? 0 : 1;
  }
  return 64;
}
