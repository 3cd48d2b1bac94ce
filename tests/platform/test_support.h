// Shared pieces of the platform tests: a sandbox fixture with a fresh
// PENWRIGHT_ROOT and small helpers.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace platform_test {

inline long long elapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

inline bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Polls every 2 ms and gives up once more than timeoutMs, 5000 by default, has passed; lstat makes
// a dangling symbolic link count as present.
inline bool waitForPath(const std::string& path, int timeoutMs = 5000) {
  auto start = std::chrono::steady_clock::now();
  while (!pathExists(path)) {
    if (elapsedMs(start) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline unsigned modeOf(const std::string& path) {
  struct stat st;
  // Any real mode is masked to 07777, so 0xFFFFFFFF cannot be mistaken for one and marks a failed
  // lstat.
  if (lstat(path.c_str(), &st) != 0) return 0xFFFFFFFFu;
  return st.st_mode & 07777;
}

// Every test runs with PENWRIGHT_ROOT set to a fresh folder from mkdtemp, and
// with the environment variables it changes put back afterwards.
class SandboxTest : public ::testing::Test {
 protected:
  // The five variables are saved before any test can change them; an absent one is saved as
  // nullopt so TearDown unsets it rather than setting it empty. umask 022 fixes the modes that new
  // files get, and mkdtemp replaces the XXXXXX in pattern in place.
  void SetUp() override {
    for (const char* name : {"PENWRIGHT_ROOT", "HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* value = getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    savedUmask_ = umask(022);
    char pattern[] = "/tmp/penwright-platform-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("PENWRIGHT_ROOT", root_.c_str(), 1);
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    umask(savedUmask_);
    if (!root_.empty()) {
      // FTW_DEPTH visits a folder's contents before the folder, so remove works on a folder that
      // is empty by then; FTW_PHYS removes symbolic links without following them; 16 caps the
      // descriptors nftw keeps open.
      nftw(root_.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
           FTW_DEPTH | FTW_PHYS);
    }
  }

  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_;
  mode_t savedUmask_ = 022;
};

}  // namespace platform_test
