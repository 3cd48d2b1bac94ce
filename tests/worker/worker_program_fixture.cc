/*
 * Builds and drives a sandboxed install for the Worker program tests. SetUp copies the Worker and
 * Monitor binaries into a program folder and plans the `service` object to sleep. The start
 * helpers launch those copies and record each pid in children_ so TearDown can wait for them. The
 * lookup helpers find live processes by scanning /proc for executables whose path is exactly a
 * copy in programFolder, then narrowing by command line. The wait helpers poll these lookups,
 * together with counts of lines in the sandbox log, until they reach the expected state.
 */
#include "worker_program_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/message_window.h"
#include "platform/process.h"

namespace worker_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using monitor_test::waitFor;

namespace {

// Returns an empty path, not an exception, for a process that ended or cannot be read. The "
// (deleted)" suffix, which the kernel adds once the binary file is gone, is stripped so such a
// process still matches its program path.
std::string exeOf(const std::string& pid) {
  std::error_code error;
  std::string path = fs::read_symlink("/proc/" + pid + "/exe", error).string();
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path;
}

std::string commandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  // Reads the whole command line, arguments separated by NUL bytes, so a find on it matches a word
  // within any one argument.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void WorkerProgramTest::SetUp() {
  ASSERT_FALSE(sandbox.root().empty());
  ASSERT_TRUE(sandbox.startLog("WorkerProgramTest"));
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + sandbox.path("no-bus")).c_str(), 1);
  programFolder = sandbox.path("home/.local/opt/ORBIXKESTRELPenwright");
  fs::create_directories(programFolder);
  // Copies rather than the built files, so running() matches only processes started from this
  // sandbox.
  fs::copy_file(WORKER_PATH, programPath(kWorkerFile));
  fs::copy_file(HEADLESS_MONITOR_PATH, programPath(kMonitorFile));
  service = std::make_unique<monitor_test::StandIn>(programFolder, kServiceFile);
  service->plan({"sleep"});
}

void WorkerProgramTest::TearDown() {
  // The watchdogs first, or they would reset the system once the Monitor goes.
  for (const char* file : {kWorkerFile, kMonitorFile, kServiceFile}) {
    // Each pass kills whatever copies of this file still run and rechecks, for up to 10 s per
    // file, catching any process that was started during the previous kill.
    waitFor(
        [&] {
          for (pid_t pid : running(file)) platform::killProcess(pid);
          return running(file).empty();
        },
        10s);
  }
  // Waits up to 5 s on each pid this fixture started, whether or not it has already ended.
  for (pid_t pid : children_) platform::waitProcess(pid, 5000);
}

pid_t WorkerProgramTest::startWorker(const std::vector<std::string>& words) {
  // argv[0] is the copy's full path, which is what running() later compares against.
  std::vector<std::string> argv = {programPath(kWorkerFile)};
  argv.insert(argv.end(), words.begin(), words.end());
  pid_t pid = platform::startProcess(argv);
  if (pid > 0) children_.push_back(pid);
  return pid;
}

int WorkerProgramTest::runWorker(const std::vector<std::string>& words, uint32_t timeoutMs) {
  pid_t pid = startWorker(words);
  // -1 when the start failed, otherwise whatever waitProcess returns for the timeout.
  return pid > 0 ? platform::waitProcess(pid, timeoutMs) : -1;
}

pid_t WorkerProgramTest::startMonitor() {
  pid_t pid = platform::startProcess({programPath(kMonitorFile)});
  if (pid > 0) children_.push_back(pid);
  return pid;
}

pid_t WorkerProgramTest::startMonitorAndWait() {
  pid_t pid = startMonitor();
  return pid > 0 && waitFor([&] { return monitorAndServiceUp(); }, 20s) ? pid : -1;
}

pid_t WorkerProgramTest::startWatchdogAndWait() {
  // One more than the number of lock successes logged so far. If an earlier watchdog logged one,
  // this waits for the second.
  const size_t lockedRuns = workerLines("getMutexLock: Success") + 1;
  pid_t pid = startWorker({"-watchdog"});
  // The pid counts only if the watchdog found is the one just started.
  return pid > 0 && waitForWatchdog(lockedRuns) == pid ? pid : -1;
}

std::vector<pid_t> WorkerProgramTest::running(const char* file) const {
  const std::string wanted = programPath(file);
  std::vector<pid_t> pids;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only numeric names in /proc are processes; entries like "self" or "cpuinfo" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (exeOf(name) == wanted) pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return pids;
}

std::vector<pid_t> WorkerProgramTest::runningWorkers(const std::string& word) const {
  std::vector<pid_t> pids;
  for (pid_t pid : running(kWorkerFile)) {
    if (commandLineOf(pid).find(word) != std::string::npos) pids.push_back(pid);
  }
  return pids;
}

bool WorkerProgramTest::monitorAndServiceUp() const {
  // Requires exactly one Monitor copy, so a second one running also reads as not up.
  return running(kMonitorFile).size() == 1 && platform::windowExists("ORBIXKESTRELPenwrightMonitor.exe") &&
         service->running();
}

pid_t WorkerProgramTest::waitForWatchdog(size_t lockedRuns, pid_t other) {
  pid_t found = -1;
  waitFor(
      [&] {
        // Reset on each poll, so a watchdog that has ended since the last poll is not returned.
        // Among several matches, the last one listed wins.
        found = -1;
        for (pid_t pid : runningWorkers("-watchdog")) {
          if (pid != other) found = pid;
        }
        return found > 0 && workerLines("getMutexLock: Success") == lockedRuns;
      },
      30s);
  // After a timeout, this is whatever the last poll saw, which may be -1.
  return found;
}

size_t WorkerProgramTest::linesOf(const std::string& program, const std::string& text) const {
  size_t count = 0;
  for (const std::string& line : sandbox.logLines()) {
    // Both the program tag and the text must be on the same log line.
    if (line.find(program) != std::string::npos && line.find(text) != std::string::npos) ++count;
  }
  return count;
}

}  // namespace worker_test
