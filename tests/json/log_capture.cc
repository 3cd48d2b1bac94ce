#include "log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PenwrightUtil/Log.h"

namespace fs = std::filesystem;

LogCapture::LogCapture() {
  std::string pattern = (fs::temp_directory_path() / "penwright-json-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "no sandbox folder";
    return;
  }
  root_ = made;
  for (const char* sub : {"etc", "lock", "home", "appdata", "log"}) fs::create_directories(fs::path(root_) / sub);
  fs::create_directory(fs::path(root_) / "run");
  fs::permissions(fs::path(root_) / "run", fs::perms::owner_all, fs::perm_options::replace);
  fs::path ini = fs::path(root_) / "etc" / "ORBIXKESTRELPenwright.ini";
  {
    std::ofstream out(ini);
    out << "[ORBIXKESTRELPenwright]\nLog File=" << root_ << "/log/test.log\nLog Level=5\n";
  }
  fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  setenv("PENWRIGHT_ROOT", root_.c_str(), 1);
  EXPECT_TRUE(setLog("test")) << "logging did not start in " << root_;
}

LogCapture::~LogCapture() {
  logOff();
  unsetenv("PENWRIGHT_ROOT");
  if (!root_.empty()) {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> result;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(root_) / "log", error)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) result.push_back(line);
  }
  return result;
}

std::string LogCapture::text() const {
  std::string all;
  for (const std::string& line : lines()) all += line + "\n";
  return all;
}

size_t LogCapture::count(std::string_view needle) const {
  size_t n = 0;
  for (const std::string& line : lines()) {
    if (line.find(needle) != std::string::npos) ++n;
  }
  return n;
}
