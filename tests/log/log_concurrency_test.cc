// Many writers at once: threads of one process and several processes share the
// files, with rotation on. Every line must arrive whole and exactly once, and
// no file may grow past the limit by more than one line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "PenwrightUtil/Log.h"
#include "log_sandbox.h"

namespace {

using logtest::kStampPattern;
using logtest::LogSandbox;

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 250;
constexpr int kMaxSize = 20000;
const std::string kPayload(150, 'q');

void writeLines(int writer) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([writer, t] {
      char message[64];
      for (int n = 0; n < kLinesPerThread; ++n) {
        std::snprintf(message, sizeof message, "W%d T%d N%d ", writer, t, n);
        logNormal(message, kPayload.c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

class LogConcurrency : public LogSandbox {
 protected:
  // Reads every log file and checks each line; returns the (writer, thread,
  // number) triples seen.
  std::multiset<std::tuple<int, int, int>> collect(size_t* longestLine) {
    static const std::regex line(std::string("^") + kStampPattern +
                                 R"( \[DEBUG\] \[\d{5}-\d{5}\] \[Conc\]\[Normal\] (?:W(\d+) T(\d+) N(\d+) q{150}|Log state: Enable)$)");
    std::multiset<std::tuple<int, int, int>> seen;
    *longestLine = 0;
    for (const std::string& name : logtest::fileNames(logs())) {
      std::string path = logs() + "/" + name;
      std::string text = logtest::readText(path);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '\n') << name;
      for (const std::string& l : logtest::readLines(path)) {
        *longestLine = std::max(*longestLine, l.size() + 1);
        std::smatch match;
        if (l.find("Log Enable") != std::string::npos || l.find("Compile Time") != std::string::npos) continue;
        EXPECT_TRUE(std::regex_match(l, match, line)) << name << ": " << l;
        if (match.size() == 4 && match[1].matched) {
          seen.emplace(std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]));
        }
      }
    }
    return seen;
  }

  void expectAllLines(int writers) {
    size_t longest = 0;
    auto seen = collect(&longest);
    EXPECT_EQ(seen.size(), static_cast<size_t>(writers * kThreads * kLinesPerThread));
    for (int w = 0; w < writers; ++w) {
      for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < kLinesPerThread; ++n) {
          ASSERT_EQ(seen.count({w, t, n}), 1u) << w << " " << t << " " << n;
        }
      }
    }
    // A writer only appends to a file that was not over the limit when it
    // looked, under the lock: so no file exceeds it by more than one line.
    for (const std::string& name : logtest::fileNames(logs())) {
      auto size = std::filesystem::file_size(logs() + "/" + name);
      EXPECT_LE(size, kMaxSize + longest) << name;
    }
    EXPECT_GT(logtest::fileNames(logs()).size(), 3u);  // rotation did happen
  }

  void configure() {
    logtest::writeText(etcIni(), logtest::iniText(logs() + "/shared.log", "5", std::to_string(kMaxSize)));
  }
};

TEST_F(LogConcurrency, ThreadsNeverInterleaveWithinALine) {
  configure();
  ASSERT_TRUE(setLog("Conc"));
  writeLines(0);
  expectAllLines(1);
}

TEST_F(LogConcurrency, ProcessesNeverInterleaveWithinALine) {
  configure();
  ASSERT_TRUE(setLog("Conc"));
  constexpr int kChildren = 3;
  std::vector<pid_t> children;
  for (int w = 1; w <= kChildren; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      writeLines(w);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  writeLines(0);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  expectAllLines(kChildren + 1);
}

// Switching logging off and on while other threads write: every line that
// arrives is whole, and nothing crashes (the sanitizer build checks the rest).
TEST_F(LogConcurrency, SwitchingOffAndOnWhileThreadsWrite) {
  configure();
  ASSERT_TRUE(setLog("Conc"));
  std::atomic<bool> stop{false};
  std::atomic<int> written[3] = {0, 0, 0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&stop, &written, t] {
      for (int n = 0; !stop.load(); ++n) {
        char message[64];
        std::snprintf(message, sizeof message, "W9 T%d N%d ", t, n);
        logNormal(message, kPayload.c_str());
        ++written[t];
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    logOff();
    EXPECT_TRUE(setLog("Conc"));
  }
  // Logging is on now: let every writer get some lines in before stopping.
  for (auto& count : written) {
    int target = count.load() + 50;
    while (count.load() < target) std::this_thread::yield();
  }
  stop = true;
  for (auto& writer : writers) writer.join();
  static const std::regex line(std::string("^") + kStampPattern +
                               R"( \[DEBUG\] \[\d{5}-\d{5}\] (?:\[Conc\]\[Normal\] (?:W9 T\d N\d+ q{150}|Log state: (?:Enable|Disable))|Log Enable '.*'|Tool \d+ setLog Compile Time : .*)$)");
  size_t writerLines = 0;
  for (const std::string& name : logtest::fileNames(logs())) {
    for (const std::string& l : logtest::readLines(logs() + "/" + name)) {
      EXPECT_TRUE(std::regex_match(l, line)) << l;
      if (l.find("] W9 T") != std::string::npos) ++writerLines;
    }
  }
  EXPECT_GE(writerLines, 150u);
}

}  // namespace
