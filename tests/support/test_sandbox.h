// A private PENWRIGHT_ROOT folder for one test: made with mkdtemp, filled with
// the folders the suite expects, optionally given a trusted ini that sends
// every log line (level 5) to a file the test reads back, and removed again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwright_test {

struct SandboxOptions {
  // Part of the folder name: <temp>/penwright-<tag>-XXXXXX.
  std::string tag = "test";
  // Folders made inside the root (nested paths allowed).
  std::vector<std::string> folders = {"etc", "lock", "home", "appdata", "log"};
  // Makes run/ with mode 0700, as the suite expects of its private folder.
  bool privateRun = true;
  // When set, writes <root>/etc/ORBIXKESTRELPenwright.ini (mode 0600) with
  // "Log File=<root>/log/<logName>.log" and "Log Level=5".
  std::optional<std::string> logName;
};

class TestSandbox {
 public:
  explicit TestSandbox(const SandboxOptions& options = {});
  // Switches the log off (when it was started), puts PENWRIGHT_ROOT back and
  // removes the folder; does nothing in a forked child of the creator.
  ~TestSandbox();
  TestSandbox(const TestSandbox&) = delete;
  TestSandbox& operator=(const TestSandbox&) = delete;

  // Empty when the folder could not be made (the failure is already reported).
  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

  // setLog(prefix); the caller decides how hard a failure is.
  bool startLog(const char* prefix);

  // Removes the folder at once (for test children that end with _Exit).
  void removeNow();

  // The files of log/, in name order: their lines, and their joined text.
  std::vector<std::string> logLines() const;
  std::string logText() const;
  // Number of times needle occurs in the log text.
  size_t logCount(std::string_view needle) const;

 private:
  std::string root_;
  int creator_;
  bool logStarted_ = false;
  std::optional<std::string> savedRoot_;
};

// Writes text to path, making its folders first.
void writeFileText(const std::string& path, const std::string& text);
std::string readFileText(const std::string& path);

}  // namespace penwright_test
