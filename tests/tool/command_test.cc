/*
 * Tests the command-running helpers by starting a peer program, whose first argument selects an
 * exit code or delayed self-removal, and checking exit codes, start failures, time-outs, argument
 * splitting and the ".exe" name mapping. Several effects happen after runCommand returns: a
 * timed-out child finishes later, and a removal helper deletes a file after a delay.
 * zombieChildren and waitForPath therefore poll /proc and the file system with deadlines instead
 * of checking once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PenwrightUtil/Command.h"
#include "PenwrightUtil/Text.h"
#include "platform/process.h"
#include "tool_sandbox.h"

namespace fs = std::filesystem;

namespace {

// Children of ours that ended and were never collected.
int zombieChildren() {
  // Counts /proc entries whose stat shows state Z and this process as parent; entries whose stat
  // text has no ')' are skipped.
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat = readFileText(entry.path().string() + "/stat");
    // The name in parentheses may itself contain spaces or ')', so the last ')' is used; after it
    // come a space, the state letter, a space and the parent pid, so "123 (sh) Z 456" gives state
    // 'Z' and parent 456.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    char state = stat[close + 2];
    long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
    if (state == 'Z' && parent == ::getpid()) ++count;
  }
  return count;
}

bool waitForPath(const std::string& path, bool present, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Polls every 20 ms until the path's existence equals present, and returns false once the limit
  // has passed.
  while (fs::exists(path) != present) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(RunCommand, ExitCodes) {
  std::u16string peer = utf8ToUtf16(peerProgram());
  EXPECT_EQ(runCommand({peer, u"exit", u"3"}, platform::kInfinite), 3);
  EXPECT_EQ(runCommand({peer, u"exit", u"0"}, 5000), 0);
  // Quoting the peer path keeps a path containing spaces as one word.
  EXPECT_EQ(runCommand((u"\"" + peer + u"\" exit 7").c_str(), false, platform::kInfinite), 7);
  EXPECT_EQ(runCommand(u"exit 3", true, platform::kInfinite), 3);
  // A shell killed by signal 9 is reported as -9, the negated signal number.
  EXPECT_EQ(runCommand(u"kill -9 $$", true, platform::kInfinite), -9);
}

TEST(RunCommand, FailuresToStartGiveOne) {
  EXPECT_EQ(runCommand(nullptr, false, 1000), 1);
  EXPECT_EQ(runCommand(u"", false, 1000), 1);
  EXPECT_EQ(runCommand(u"   ", false, 1000), 1);
  EXPECT_EQ(runCommand(std::vector<std::u16string>{}, 1000), 1);
  EXPECT_EQ(runCommand(u"/nonexistent/penwright-no-such-program", false, 1000), 1);
}

TEST(RunCommand, TimeOutLeavesTheProgramRunning) {
  ToolSandbox box;
  std::string marker = box.path("still-ran");
  // No shell without being asked: the command text is argv, the marker an argument.
  std::vector<std::u16string> argv = {u"/bin/sh", u"-c", u"sleep 0.5; : > \"$1\"", u"sh", utf8ToUtf16(marker)};
  // runCommand returns 259 when the 100 ms wait ends first; the missing marker shows the child had
  // not finished, and its later appearance shows the child kept running.
  EXPECT_EQ(runCommand(argv, 100), 259);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(waitForPath(marker, true, std::chrono::seconds(5)));
  // Once it has ended it is collected: no zombie stays behind.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // After the time-out the child is collected only once it ends, so the count is polled for up to
  // five seconds before the final check.
  while (zombieChildren() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(zombieChildren(), 0);
}

TEST(RunCommand, NoShellMeansNoExpansion) {
  ToolSandbox box;
  std::string marker = box.path("injected");
  // A shell would create the marker through either the ";" or the "$(...)"; exit 0 with no marker
  // shows that the words reached echo as plain arguments.
  std::u16string line = u"/bin/echo hello; touch " + utf8ToUtf16(marker) + u" $(touch " + utf8ToUtf16(marker) + u")";
  EXPECT_EQ(runCommand(line.c_str(), false, 5000), 0);
  EXPECT_FALSE(fs::exists(marker));
}

TEST(RunCommand, SplitCommandLineTable) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> words;
  };
  // Quotes join with adjacent text ("a\"b c\"d" gives "ab cd"), backslash-quote gives a literal
  // quote, an empty quoted pair is an empty word, and $ and * are kept as written.
  const Case cases[] = {
      {u"ORBIXKESTRELPenwrightWorker.exe -start", {u"ORBIXKESTRELPenwrightWorker.exe", u"-start"}},
      {u"  a   b\tc  ", {u"a", u"b", u"c"}},
      {u"\"/opt/My Folder/prog\" \"arg one\" two", {u"/opt/My Folder/prog", u"arg one", u"two"}},
      {u"a\"b c\"d", {u"ab cd"}},
      {u"say \\\"hi\\\"", {u"say", u"\"hi\""}},
      {u"empty \"\" last", {u"empty", u"", u"last"}},
      {u"$HOME *", {u"$HOME", u"*"}},
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.words);
}

TEST(RunCommand, ProgramNamedLikeOnTheWireIsFoundBesideUs) {
  // "X.exe" names the file X in the running program's folder.
  fs::path folder = fs::path(peerProgram()).parent_path();
  fs::path self = fs::read_symlink("/proc/self/exe");
  // The ".exe" name is looked up only beside the running program, so the test cannot run when the
  // peer lives elsewhere.
  if (self.parent_path() != folder) GTEST_SKIP() << "peer is not beside the test program";
  std::u16string wireName = utf8ToUtf16(fs::path(peerProgram()).filename().string()) + u".exe";
  EXPECT_EQ(runCommand((wireName + u" exit 5").c_str(), false, platform::kInfinite), 5);
}

TEST(RunCommand, APathNamedLikeOnTheWireRunsTheFileWithoutExe) {
  ToolSandbox box;
  fs::create_directories(box.path("bin"));
  std::string copy = box.path("bin/penwright-peer");
  fs::copy_file(peerProgram(), copy);
  fs::permissions(copy, fs::perms::owner_all);
  // Only the copy without ".exe" exists, so the suffix has to be dropped to find it.
  EXPECT_EQ(runCommand({utf8ToUtf16(copy + ".exe"), u"exit", u"6"}, platform::kInfinite), 6);
  // A file that really ends in ".exe" is the one run.
  fs::copy_file(peerProgram(), copy + ".EXE");
  fs::permissions(copy + ".EXE", fs::perms::owner_all);
  // With the plain copy removed, exit 7 can only come from the suffixed file.
  fs::remove(copy);
  EXPECT_EQ(runCommand({utf8ToUtf16(copy + ".EXE"), u"exit", u"7"}, platform::kInfinite), 7);
}

TEST(RunElevated, WithoutAPathNothingStarts) {
  setElevatedProgramPath(u"");
  EXPECT_EQ(runElevated(), 1);
}

TEST(DeleteSelfLater, RemovesTheProgramFileAfterItEnded) {
  ToolSandbox box;
  std::string copy = box.path("bin/penwright-delete-me");
  fs::create_directories(box.path("bin"));
  fs::copy_file(peerProgram(), copy);
  fs::permissions(copy, fs::perms::owner_all);
  EXPECT_EQ(runCommand({utf8ToUtf16(copy), u"deleteself"}, 5000), 0);
  EXPECT_TRUE(fs::exists(copy));  // the helper waits before it removes the file
  // The delayed removal gets up to six seconds.
  EXPECT_TRUE(waitForPath(copy, false, std::chrono::seconds(6)));
}

TEST(DeleteSelfLater, APathWithShellCharactersIsOnlyAPath) {
  ToolSandbox box;
  // Were the name pasted into the command text, the helper would create the
  // witness in its working folder (ours).
  std::string witness = "penwright-injected-" + std::to_string(::getpid());
  fs::create_directories(box.path("bin"));
  // The name holds a double quote, semicolons and a redirect; the witness name includes the pid so
  // parallel runs do not collide.
  std::string copy = box.path("bin/x\"; : > " + witness + "; \"");
  fs::copy_file(peerProgram(), copy);
  fs::permissions(copy, fs::perms::owner_all);
  EXPECT_EQ(runCommand({utf8ToUtf16(copy), u"deleteself"}, 5000), 0);
  EXPECT_TRUE(waitForPath(copy, false, std::chrono::seconds(6)));
  EXPECT_FALSE(fs::exists(witness));
  // Removes any witness so a failed run cannot affect a later one.
  fs::remove(witness);
}

}  // namespace
