#include "monitor_test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace monitor_test {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is checked before the deadline, so it runs at least once even with a zero
  // timeout, and a true result returns at once without sleeping.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void FakeKeyboard::hold(uint32_t key) {
  std::lock_guard<std::mutex> guard(lock_);
  down_.insert(key);
}

void FakeKeyboard::release(uint32_t key) {
  std::lock_guard<std::mutex> guard(lock_);
  down_.erase(key);
}

bool FakeKeyboard::tap(uint32_t key) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    tapped_.insert(key);
  }
  // Returns false when no isDown call asks for this key within 5 s; the tap then stays pending for
  // a later poll.
  return waitFor(
      [&] {
        std::lock_guard<std::mutex> guard(lock_);
        return tapped_.count(key) == 0;
      },
      std::chrono::seconds(5));
}

int FakeKeyboard::polls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return polls_;
}

// A held key answers true every time and is not used up. A tap answers true once and is erased, so
// the next poll sees false. If a key is both held and tapped, the tap is kept until the key is
// released.
bool FakeKeyboard::isDown(uint32_t key) {
  std::lock_guard<std::mutex> guard(lock_);
  ++polls_;
  if (down_.count(key) != 0) return true;
  return tapped_.erase(key) != 0;
}

StandIn::StandIn(const std::string& folder, const std::string& fileName)
    : path_(folder + "/" + fileName), fileName_(fileName) {
  fs::create_directories(folder);
  // Overwriting lets a second StandIn in the same folder replace an earlier copy; owner_all makes
  // the copy executable.
  fs::copy_file(SERVICE_STANDIN_PATH, path_, fs::copy_options::overwrite_existing);
  fs::permissions(path_, fs::perms::owner_all);
}

void StandIn::plan(const std::vector<std::string>& steps) const {
  std::ofstream out(path_ + ".plan", std::ios::trunc);
  for (const std::string& step : steps) out << step << '\n';
}

std::vector<StandIn::Run> StandIn::runs() const {
  std::vector<Run> result;
  std::ifstream in(path_ + ".runs");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Run run;
    // Lines without both an argument and a number are skipped. A missing ".runs" file gives an
    // empty list.
    if (words >> run.argument >> run.startedMs) result.push_back(run);
  }
  return result;
}

void StandIn::letRunEnd() const { std::ofstream(path_ + ".stop") << "stop\n"; }

bool StandIn::running() const { return !platform::findProcessesByName(fileName_, true).empty(); }

void StandIn::killAll() const {
  for (pid_t pid : platform::findProcessesByName(fileName_, true)) platform::killProcess(pid);
}

}  // namespace monitor_test
