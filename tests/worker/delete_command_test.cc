// The delete command, run in this process: file and folder mode, the walk up
// the emptied parents, the waits for a running uninstaller, and refused input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "PenwrightWorker/DeleteCommand.h"
#include "platform/process.h"
#include "test_sandbox.h"
#include "work_folder_fixture.h"

namespace {

namespace fs = std::filesystem;
using penwright_test::writeFileText;

constexpr const char* kTag = "PenwrightWorker-TESTRUN1_SID";

// Relative paths end their walk at the current folder's child, so most cases
// never reach a parent that cannot go.
class DeleteCommandTest : public worker_test::WorkFolderTest {
 protected:
  void runDelete(const std::string& argument) { worker::runDeleteCommand("-delete " + argument, kTag); }
  bool gaveUp() const { return sandbox.logCount("retry too many times") != 0; }
  void expectEachOnce(std::initializer_list<std::string> lines) const {
    for (const std::string& line : lines) EXPECT_EQ(sandbox.logCount(line), 1u) << line << '\n' << sandbox.logText();
  }
};

TEST_F(DeleteCommandTest, FileModeRemovesTheFileThenEveryEmptiedParent) {
  writeFileText("tree/a/b/file.txt", "x");
  runDelete("tree/a/b/file.txt");
  EXPECT_FALSE(fs::exists("tree"));
  EXPECT_TRUE(fs::exists(sandbox.path("work")));
  expectEachOnce({"Delete area", "Start", "CmdLine: tree/a/b/file.txt",
                  "[PenwrightWorker-TESTRUN1_SID] Input: tree/a/b/file.txt", "File mode",
                  "Delete tree/a/b/file.txt success", "[PenwrightWorker-TESTRUN1_SID] Folder mode",
                  "Delete tree/a/b success", "Delete tree/a success", "Delete tree success"});
  EXPECT_FALSE(gaveUp());
}

TEST_F(DeleteCommandTest, ANameWithoutDotOrSeparatorIsAFileWithoutTheFileModeLine) {
  std::ofstream("README") << "x";
  runDelete("README");
  EXPECT_FALSE(fs::exists("README"));
  EXPECT_EQ(sandbox.logCount("File mode"), 0u);
  EXPECT_EQ(sandbox.logCount("Delete README success"), 1u) << sandbox.logText();
  // With no folder in the path, nothing else is removed or tried.
  EXPECT_FALSE(gaveUp());
}

TEST_F(DeleteCommandTest, TrailingSeparatorMeansFolderModeAndQuotesAreDropped) {
  fs::create_directories("tree/my folder.d");
  runDelete("\"tree/my folder.d/\"");
  EXPECT_FALSE(fs::exists("tree"));
  expectEachOnce(
      {"] Input: tree/my folder.d/", "[Normal] Folder mode", "Delete tree/my folder.d success", "Delete tree success"});
  EXPECT_EQ(sandbox.logCount("File mode"), 0u);
  EXPECT_FALSE(gaveUp());
}

TEST_F(DeleteCommandTest, BackslashSeparatesLikeSlash) {
  writeFileText("tree/sub/file.txt", "x");
  runDelete("tree\\sub\\file.txt");
  EXPECT_FALSE(fs::exists("tree"));
  EXPECT_EQ(sandbox.logCount("Delete tree/sub success"), 1u) << sandbox.logText();
  EXPECT_FALSE(gaveUp());
}

TEST_F(DeleteCommandTest, StopsAtTheFirstParentThatIsNotEmpty) {
  const std::string top = sandbox.path("work/tree");
  writeFileText(top + "/keep.txt", "stays");
  writeFileText(top + "/a/file.txt", "x");
  runDelete(top + "/a/file.txt");
  EXPECT_FALSE(fs::exists(top + "/a"));
  EXPECT_TRUE(fs::exists(top + "/keep.txt"));
  expectEachOnce({"Delete " + top + "/a success", "[Normal] Delete " + top + " retry too many times"});
  EXPECT_EQ(sandbox.logCount("Try too many times"), 0u);
}

TEST_F(DeleteCommandTest, AFileThatCannotBeRemovedGivesUpAndLeavesTheFolders) {
  fs::create_directories("tree");
  runDelete("tree/missing.txt");
  EXPECT_TRUE(fs::exists("tree"));
  expectEachOnce({"[Error] Delete tree/missing.txt retry too many times", "[Error] Try too many times"});
  EXPECT_EQ(sandbox.logCount("Folder mode"), 0u);
}

// A folder path of n characters (UTF-16 units, n > 6): "tree/", folders of
// two-byte characters (so the byte count is far above the character count)
// and a final "/".
std::string longFolderPath(size_t characters) {
  std::string path = "tree";
  // Each folder adds "/" and its name; the final "/" is the last character.
  for (size_t remaining = characters - 5; remaining > 0;) {
    const size_t step = remaining <= 120 ? remaining : 100;
    path += '/';
    for (size_t i = 1; i < step; ++i) path += "\xc3\xa9";  // U+00E9
    remaining -= step;
  }
  return path + "/";
}

TEST_F(DeleteCommandTest, PathsOf512CharactersOrMoreAreRefusedWhole) {
  const std::string accepted = longFolderPath(511);
  ASSERT_GT(accepted.size(), 511u);  // bytes; the limit counts characters
  fs::create_directories(accepted);
  runDelete(accepted);
  EXPECT_FALSE(fs::exists("tree")) << sandbox.logText();

  const std::string refused = longFolderPath(512);
  fs::create_directories(refused);
  runDelete(refused);
  EXPECT_TRUE(fs::exists(refused));
  EXPECT_EQ(sandbox.logCount("[Error] [PenwrightWorker-TESTRUN1_SID] Input: Path of 512 characters or more refused"),
            1u)
      << sandbox.logText();
}

TEST_F(DeleteCommandTest, NoPathIsAnErrorNotARemoval) {
  worker::runDeleteCommand("-delete", kTag);
  worker::runDeleteCommand("-delete \"\"", kTag);
  EXPECT_EQ(sandbox.logCount("Input: No path given, nothing deleted"), 2u) << sandbox.logText();
  EXPECT_EQ(sandbox.logCount("File mode"), 0u);
  EXPECT_TRUE(fs::exists(sandbox.path("work")));
}

TEST_F(DeleteCommandTest, WaitsWhileAnUninstallerRuns) {
  // A program under the name an NSIS uninstaller's copy runs as.
  const std::string uninstaller = sandbox.path("Au_");
  fs::copy_file("/bin/sleep", uninstaller);
  pid_t pid = platform::startProcess({uninstaller, "1.5"});
  ASSERT_GT(pid, 0);
  writeFileText("tree/file.txt", "x");
  runDelete("tree/file.txt");
  // The removal happened after the uninstaller had ended.
  EXPECT_NE(platform::waitProcess(pid, 0), platform::kStillActive);
  EXPECT_FALSE(fs::exists("tree"));
  EXPECT_EQ(sandbox.logCount("[PenwrightWorker-TESTRUN1_SID] NSIS uninstaller is running, wait"), 1u)
      << sandbox.logText();
}

}  // namespace
