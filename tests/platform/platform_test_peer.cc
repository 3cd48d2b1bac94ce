// The second process of the platform tests. Commands (exit code = result):
//   exit N                 exits with N
//   sleep MS               sleeps MS milliseconds, exits 0
//   trylock NAME           0 when the user lock NAME was free (taken and let go), 1 when held
//   hold NAME DIR          takes the user lock NAME (1 when held), creates DIR/held, waits
//                          for DIR/release, lets the lock go, creates DIR/released, exits 0
//   pulse NAME DELAY_MS    opens the event NAME (2 when missing), sleeps, pulses (0, or 3)
//   wait NAME MS DIR       opens the event NAME (2 when missing), creates DIR/waiting,
//                          waits MS: 0 when a pulse was seen, 1 on time-out
//   fds                    0 when stdin is /dev/null and no descriptor above 2 is open
// PENWRIGHT_ROOT comes from the environment, as for the programs of the suite.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/named_event.h"
#include "platform/named_lock.h"

namespace {

void sleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool waitForFile(const std::string& path, long timeoutMs) {
  for (long waited = 0; waited < timeoutMs; waited += 5) {
    if (platform::fileExists(path)) return true;
    sleepMs(5);
  }
  return platform::fileExists(path);
}

int countExtraDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 100;
  int extra = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != dirfd(dir)) ++extra;
  }
  closedir(dir);
  return extra;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string command = argv[1];
  if (command == "exit" && argc == 3) return std::atoi(argv[2]);
  if (command == "sleep" && argc == 3) {
    sleepMs(std::atol(argv[2]));
    return 0;
  }
  if (command == "trylock" && argc == 3) {
    return platform::acquireUserLock(argv[2], 0) ? 0 : 1;
  }
  if (command == "hold" && argc == 4) {
    std::string dir = argv[3];
    auto lock = platform::acquireUserLock(argv[2], 0);
    if (!lock) return 1;
    platform::writeFile(dir + "/held", "");
    if (!waitForFile(dir + "/release", 20000)) return 4;
    lock.reset();
    platform::writeFile(dir + "/released", "");
    return 0;
  }
  if (command == "pulse" && argc == 4) {
    auto event = platform::openNamedEvent(argv[2]);
    if (!event) return 2;
    sleepMs(std::atol(argv[3]));
    return event->pulse() ? 0 : 3;
  }
  if (command == "wait" && argc == 5) {
    auto event = platform::openNamedEvent(argv[2]);
    if (!event) return 2;
    platform::writeFile(std::string(argv[4]) + "/waiting", "");
    return event->wait(static_cast<uint32_t>(std::atol(argv[3]))) ? 0 : 1;
  }
  if (command == "fds") {
    char target[64] = {};
    ssize_t n = readlink("/proc/self/fd/0", target, sizeof target - 1);
    if (n <= 0 || std::strcmp(target, "/dev/null") != 0) return 9;
    int extra = countExtraDescriptors();
    return extra == 0 ? 0 : 10 + extra;
  }
  return 100;
}
