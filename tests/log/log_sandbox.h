// A private folder per test, with PENWRIGHT_ROOT pointing at it so every folder
// of the suite (settings, home, user temp, locks) lives inside. The log facility
// is returned to its start state before and after each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PenwrightUtil/Log.h"
#include "test_sandbox.h"

namespace logtest {

inline constexpr const char* kIniName = "ORBIXKESTRELPenwright.ini";
// Time stamp of a line: "YYYY-MM-DD hh:mm:ss.mmm".
inline constexpr const char* kStampPattern = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";

inline std::string makeTempFolder() {
  char pattern[] = "/tmp/penwright-logtest-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) return {};
  return made;
}

inline void writeText(const std::string& path, const std::string& text, mode_t mode = 0600) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ::chmod(path.c_str(), mode);
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(readText(path));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Names of the regular files directly in folder, sorted.
inline std::vector<std::string> fileNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Today's local date as "YYYYMMDD".
inline std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// The ini text with the keys given (an empty value leaves the key out).
inline std::string iniText(const std::string& logFile, const std::string& level,
                           const std::string& maxSize = "") {
  std::string text = "[ORBIXKESTRELPenwright]\n";
  if (!logFile.empty()) text += "Log File=" + logFile + "\n";
  if (!maxSize.empty()) text += "Log MaxSize=" + maxSize + "\n";
  if (!level.empty()) text += "Log Level=" + level + "\n";
  return text;
}

class LogSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    logOff();
    // Not the standard layout (no lock/, appdata/, run/ or ini): each test lays out
    // exactly what the log facility should find.
    box_.emplace(penwright_test::SandboxOptions{
        .tag = "logtest", .folders = {"etc", "home/tmp", "logs"}, .privateRun = false, .logName = std::nullopt});
    root_ = box_->root();
    ASSERT_FALSE(root_.empty());
    date_ = today();
  }

  void TearDown() override {
    logOff();
    box_.reset();
  }

  const std::string& root() const { return root_; }
  std::string logs() const { return root_ + "/logs"; }
  std::string etcIni() const { return root_ + "/etc/" + kIniName; }
  std::string homeIni() const { return root_ + "/home/" + kIniName; }
  std::string homeTmpIni() const { return root_ + "/home/tmp/" + kIniName; }
  std::string runIni() const { return root_ + "/run/" + kIniName; }

  // Skips a test whose file names depend on the date when midnight passed.
  void skipIfDateChanged() {
    if (today() != date_) GTEST_SKIP() << "the date changed during the test";
  }

  std::optional<penwright_test::TestSandbox> box_;
  std::string root_;
  std::string date_;
};

}  // namespace logtest
