/*
 * Builds a throw-away root laid out like an installed suite and drives one service process inside
 * it. The constructor copies the service program, the fixture adapter and data.dat into the
 * program and data folders of the TestSandbox root. start launches that copy, waitReady watches
 * the log for the success line, and stop ends the process. waitExit is the only place that clears
 * pid_, so running() turns false exactly when an exit code has been collected. The log helpers
 * reread the whole log text on each call and slice it by a byte offset taken from logEnd.
 */
#include "service_sandbox.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/process.h"

namespace servicetest {

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders, overwrites any earlier copy and sets the mode to rwxr-xr-x, so
// copied programs and libraries can run whatever the source's mode was.
void copyInto(const std::string& source, const std::string& target) {
  fs::create_directories(fs::path(target).parent_path());
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace

// Only log/ beforehand: the installed layout comes from the copies below, and
// every other folder is left for the service to make.
ServiceSandbox::ServiceSandbox()
    : box_({.tag = "service", .folders = {"log"}, .privateRun = false, .logName = "service"}) {
  // An empty root is how the box reports that it could not make its temporary folder.
  if (root().empty()) throw std::runtime_error("mkdtemp failed");
  copyInto(SERVICE_BINARY, programFolder() + "/ORBIXKESTRELPenwrightMain");
  copyInto(FIXTURE_ADAPTER, programFolder() + "/ORBIXKESTREL/ORBIXQXKESTRELATLAdapter.so");
  copyInto(DATA_DAT, dataFolder() + "/data.dat");
  // The dump folder is made here because the constructor creates it directly rather than leaving
  // it to the service.
  fs::create_directories(dumpFolder());
}

ServiceSandbox::~ServiceSandbox() {
  // Before the folder goes (box_ is destroyed after this body).
  if (running()) stop();
}

std::string ServiceSandbox::programFolder() const { return root() + "/home/.local/opt/ORBIXKESTRELPenwright"; }
std::string ServiceSandbox::dataFolder() const { return root() + "/appdata/ORBIXKESTRELPenwrightMain"; }
std::string ServiceSandbox::dumpFolder() const { return root() + "/home/tmp"; }

// For example, index 3 gives <data folder>/Tempfile/Session_3/ORBIXQXKESTRELATLAdapter.so. Tests
// count these files to learn how many sessions hold an adapter copy.
std::string ServiceSandbox::sessionCopy(int index) const {
  return dataFolder() + "/Tempfile/Session_" + std::to_string(index) + "/ORBIXQXKESTRELATLAdapter.so";
}

void ServiceSandbox::removeDataDat() { fs::remove(dataFolder() + "/data.dat"); }

void ServiceSandbox::installAdapter(const std::string& path) {
  // This is the same target path the constructor fills, so the new library replaces the fixture.
  copyInto(path, programFolder() + "/ORBIXKESTREL/ORBIXQXKESTRELATLAdapter.so");
}

// The entry file holds the component's full path followed by a newline. Its folder is made
// owner-only (0700) and the entry itself owner read/write (0600).
void ServiceSandbox::registerComponent(const std::string& path) {
  const std::string component = programFolder() + "/KESTRELComponent.so";
  copyInto(path, component);
  const std::string folder = root() + "/home/.config/ORBIXKESTRELPenwright/com";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  const std::string entry = folder + "/{C55E212B-0F1B-4C91-BB31-5345E9D246D4}";
  penwright_test::writeFileText(entry, component + "\n");
  fs::permissions(entry, fs::perms::owner_read | fs::perms::owner_write);
}

void ServiceSandbox::start(const std::vector<std::string>& arguments) {
  // argv[0] is the copied program, not the build output, so the service runs from inside the
  // sandbox layout.
  std::vector<std::string> argv{programFolder() + "/ORBIXKESTRELPenwrightMain"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  pid_ = platform::startProcess(argv);
  if (pid_ <= 0) throw std::runtime_error("the service did not start");
}

bool ServiceSandbox::waitReady() {
  // The 20 ms waitExit also serves as the pause between log checks. If the process has already
  // ended, this returns false at once instead of waiting out the full 90 s.
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (log().find("ORBIXKESTRELPenwright initialization: Success") != std::string::npos) return true;
    if (auto code = waitExit(std::chrono::milliseconds(20))) return false;
  }
  return false;
}

std::optional<int> ServiceSandbox::waitExit(std::chrono::milliseconds timeout) {
  // A sandbox that was never started, or whose exit was already collected, answers nullopt.
  if (pid_ <= 0) return std::nullopt;
  int code = platform::waitProcess(pid_, static_cast<uint32_t>(timeout.count()));
  if (code == platform::kStillActive) return std::nullopt;
  // Clearing pid_ makes running() false and stops later waits or stops from touching a reused pid.
  pid_ = -1;
  return code;
}

// Worst case is two kStopTimeout waits: one after SIGTERM, one after the hard kill. The code
// returned comes from whichever wait saw the exit.
std::optional<int> ServiceSandbox::stop() {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, SIGTERM);
  if (auto code = waitExit(kStopTimeout)) return code;
  platform::killProcess(pid_);
  return waitExit(kStopTimeout);
}

std::string ServiceSandbox::logSince(size_t offset) const {
  std::string text = log();
  // An offset at or past the end gives an empty string rather than an out-of-range substr.
  return offset < text.size() ? text.substr(offset) : std::string();
}

bool ServiceSandbox::waitForLog(const std::string& text, size_t offset, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The do-while checks at least once, even with a zero timeout.
  do {
    if (logSince(offset).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

size_t countOf(const std::string& haystack, const std::string& text) {
  size_t count = 0;
  // The search resumes after each match, so matches never overlap: "aa" occurs twice in "aaaa" and
  // once in "aaa".
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

}  // namespace servicetest
