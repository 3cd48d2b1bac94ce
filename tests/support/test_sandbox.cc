/*
 * Builds and tears down a per-test PENWRIGHT_ROOT. The constructor makes a unique temp folder with
 * mkdtemp and creates the requested subfolders and an owner-only run/. On request it also writes
 * an owner-only ini that points the log at <root>/log. It then exports the root, keeping any
 * previous value. The destructor, in the creating process only, switches the log off, restores
 * PENWRIGHT_ROOT and deletes the tree, while the log readers gather every file under log/ in name
 * order.
 */
#include "test_sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PenwrightUtil/Log.h"

namespace fs = std::filesystem;

namespace penwright_test {

namespace {

// Uses the error_code overload so a missing log/ yields an empty list instead of throwing; sorted
// because directory iteration order is unspecified.
std::vector<fs::path> logFiles(const std::string& root) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(root) / "log", error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// creator_ keeps the constructing pid, which the destructor compares to tell a forked child from
// the owner.
TestSandbox::TestSandbox(const SandboxOptions& options) : creator_(static_cast<int>(::getpid())) {
  std::string pattern = (fs::temp_directory_path() / ("penwright-" + options.tag + "-XXXXXX")).string();
  // mkdtemp rewrites the XXXXXX in the buffer in place; on failure root_ stays empty,
  // PENWRIGHT_ROOT is left untouched and the destructor does nothing.
  const char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "no sandbox folder";
    return;
  }
  root_ = made;
  for (const std::string& sub : options.folders) fs::create_directories(fs::path(root_) / sub);
  if (options.privateRun) {
    fs::create_directory(fs::path(root_) / "run");
    fs::permissions(fs::path(root_) / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  if (options.logName) {
    // The log reads its settings only from an ini that only the owner can change.
    std::string ini = path("etc/ORBIXKESTRELPenwright.ini");
    writeFileText(ini, "[ORBIXKESTRELPenwright]\nLog File=" + root_ + "/log/" + *options.logName +
                           ".log\nLog Level=5\n");
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  }
  if (const char* previous = std::getenv("PENWRIGHT_ROOT")) savedRoot_ = previous;
  ::setenv("PENWRIGHT_ROOT", root_.c_str(), 1);
}

TestSandbox::~TestSandbox() {
  // A forked test child must not remove the folder its parent still uses.
  if (static_cast<int>(::getpid()) != creator_ || root_.empty()) return;
  // Logging stops before the folder is removed, since the log file lives inside it.
  if (logStarted_) logOff();
  if (savedRoot_) {
    ::setenv("PENWRIGHT_ROOT", savedRoot_->c_str(), 1);
  } else {
    ::unsetenv("PENWRIGHT_ROOT");
  }
  removeNow();
}

bool TestSandbox::startLog(const char* prefix) {
  // Set before setLog runs, so the destructor calls logOff even when setLog failed.
  logStarted_ = true;
  return setLog(prefix);
}

void TestSandbox::removeNow() {
  if (root_.empty()) return;
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::vector<std::string> TestSandbox::logLines() const {
  std::vector<std::string> lines;
  for (const fs::path& file : logFiles(root_)) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

std::string TestSandbox::logText() const {
  std::string all;
  for (const fs::path& file : logFiles(root_)) all += readFileText(file.string());
  return all;
}

size_t TestSandbox::logCount(std::string_view needle) const {
  std::string text = logText();
  size_t count = 0;
  // The search resumes after each match, so overlaps are not counted: "aaa" holds "aa" once.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

void writeFileText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that cannot be opened gives an empty string.
std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace penwright_test
