// The second process of the message window tests. Commands (exit code = result):
//   send CLASS SIZE MARKER   sends SIZE bytes of patternData as copy data: 0 when the
//                            send succeeded and MARKER (written by the receiver's
//                            procedure) existed when it returned, 3 when it did
//                            not, 1 when the send failed
//   post CLASS NUMBER W L    postWindowMessage: 0 on success, 1 on failure
//   hold CLASS DIR           creates a receiver (2 when refused), creates DIR/ready,
//                            pumps until DIR/release exists, then exits 0 (the
//                            receiver goes away with its socket file)
// PENWRIGHT_ROOT comes from the environment, as for the programs of the suite.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ipc_test_data.h"
#include "platform/message_window.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string command = argv[1];
  if (command == "send" && argc == 5) {
    std::string data = ipc_test::patternData(std::strtoul(argv[3], nullptr, 10));
    if (!platform::sendCopyData(argv[2], data, 10000)) return 1;
    return exists(argv[4]) ? 0 : 3;
  }
  if (command == "post" && argc == 6) {
    auto number = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    uint64_t wParam = std::strtoull(argv[4], nullptr, 0);
    int64_t lParam = std::strtoll(argv[5], nullptr, 0);
    return platform::postWindowMessage(argv[2], number, wParam, lParam) ? 0 : 1;
  }
  if (command == "hold" && argc == 4) {
    std::string dir = argv[3];
    auto window = platform::MessageWindow::create(argv[2]);
    if (!window) return 2;
    std::ofstream(dir + "/ready").put('\n');
    auto start = std::chrono::steady_clock::now();
    while (!exists(dir + "/release")) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) return 4;
      window->pumpOne([](const platform::WindowMessage&) {}, 20);
    }
    return 0;
  }
  return 100;
}
