#include "tool_sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PenwrightUtil/Log.h"

namespace fs = std::filesystem;

ToolSandbox::ToolSandbox() : creator_(static_cast<int>(::getpid())) {
  char pattern[] = "/tmp/penwright-tool-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) {
    ADD_FAILURE() << "no sandbox folder";
    return;
  }
  root_ = made;
  for (const char* sub : {"etc", "lock", "home", "appdata", "log"}) fs::create_directories(fs::path(root_) / sub);
  fs::path ini = fs::path(root_) / "etc" / "ORBIXKESTRELPenwright.ini";
  writeFileText(ini.string(), "[ORBIXKESTRELPenwright]\nLog File=" + root_ + "/log/tool.log\nLog Level=5\n");
  fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  ::setenv("PENWRIGHT_ROOT", root_.c_str(), 1);
  EXPECT_TRUE(setLog("ToolTest")) << "logging did not start in " << root_;
}

ToolSandbox::~ToolSandbox() {
  // A forked test child must not remove the folder its parent still uses.
  if (static_cast<int>(::getpid()) != creator_) return;
  logOff();
  ::unsetenv("PENWRIGHT_ROOT");
  removeNow();
}

void ToolSandbox::removeNow() {
  if (root_.empty()) return;
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string ToolSandbox::logText() const {
  std::string all;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(root_) / "log", error)) {
    all += readFileText(entry.path().string());
  }
  return all;
}

void writeFileText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string peerProgram() { return TOOL_PEER_PATH; }
