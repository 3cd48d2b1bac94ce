// A private PENWRIGHT_ROOT folder for one test, with logging switched on into a
// file the test can read back.
#pragma once

#include <string>
#include <string_view>

class ToolSandbox {
 public:
  ToolSandbox();
  ~ToolSandbox();
  ToolSandbox(const ToolSandbox&) = delete;
  ToolSandbox& operator=(const ToolSandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

  // Removes the folder at once (for test children that end with _Exit).
  void removeNow();

  // Every log line written so far, joined with line feeds.
  std::string logText() const;
  bool logged(std::string_view needle) const { return logText().find(needle) != std::string::npos; }

 private:
  std::string root_;
  int creator_;
};

// Writes text to path (folders made as needed).
void writeFileText(const std::string& path, const std::string& text);
std::string readFileText(const std::string& path);

// The helper program next to the tests (second process of the cross-process tests).
std::string peerProgram();
