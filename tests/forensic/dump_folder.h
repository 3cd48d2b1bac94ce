// A fresh dump folder per test (mkdtemp) and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace forensic_test {

namespace fs = std::filesystem;

// Every dump name the tests make or match starts with this prefix; dumpsIn counts only names that
// begin with it.
inline constexpr char kPrefix[] = "ORBIXKESTRELPenwright";

// Copying is deleted so only one object removes the folder; if mkdtemp fails the test is failed
// and root_ stays empty.
class DumpFolder {
 public:
  DumpFolder() {
    char pattern[] = "/tmp/penwright-forensic-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
      ADD_FAILURE() << "no temporary folder";
      return;
    }
    root_ = made;
  }
  ~DumpFolder() {
    std::error_code ignored;
    // The error_code overload keeps removal errors, such as an empty root_, from throwing out of
    // the destructor.
    fs::remove_all(root_, ignored);
  }
  DumpFolder(const DumpFolder&) = delete;
  DumpFolder& operator=(const DumpFolder&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Names directly in folder (not recursive).
inline std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  // A missing or unreadable folder gives an empty set, since the error_code overload reports
  // errors instead of throwing.
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
  return names;
}

// Names of real dumps of kPrefix: regular files named prefix + 10 digits + ".dmp".
inline std::set<std::string> dumpsIn(const std::string& folder) {
  // regex_match must cover the whole name, so extra suffixes or leading text fail; symlink_status
  // checks the entry itself, so links to regular files are not counted.
  static const std::regex pattern(std::string(kPrefix) + "[0-9]{10}\\.dmp");
  std::set<std::string> dumps;
  for (const std::string& name : namesIn(folder)) {
    if (std::regex_match(name, pattern) && fs::is_regular_file(fs::symlink_status(folder + "/" + name))) {
      dumps.insert(name);
    }
  }
  return dumps;
}

}  // namespace forensic_test
