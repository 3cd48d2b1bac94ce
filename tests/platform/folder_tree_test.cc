/*
 * Checks listFilesBelow, which walks a folder and returns the full paths of entries beneath it. A
 * name predicate filters both the files listed and the subfolders entered. The fixture's makeFile
 * creates missing parent folders before writing. sorted strips the root so results compare as
 * relative lists, independent of the order the walk produces them.
 */
#include "platform/folder_tree.h"

#include <algorithm>

#include "platform/files.h"
#include "test_support.h"

namespace {

class FolderTreeTest : public platform_test::SandboxTest {
 protected:
  void makeFile(const std::string& relative) {
    const std::string path = root() + "/" + relative;
    ASSERT_TRUE(platform::makeDirectories(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(platform::writeFile(path, "x"));
  }
  std::vector<std::string> sorted(std::vector<std::string> paths) {
    // Dropping root().size() + 1 characters removes the root and its slash, so root + "/top.so"
    // becomes "top.so".
    for (std::string& path : paths) path = path.substr(root().size() + 1);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

// The size check comes first because name.size() - 3 would wrap around for names shorter than
// three characters, and substr would then throw.
bool endsWithSo(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == ".so"; }

TEST_F(FolderTreeTest, ListsFilesBelowEnteringOnlyAcceptedSubfolders) {
  for (const char* file : {"top.so", "top.txt", ".hidden.so", "sub/inner.so", "lib.so/inner.so", "lib.so/note.txt",
                           "lib.so/deeper.so/last.so"}) {
    makeFile(file);
  }
  auto all = platform::listFilesBelow(root(), [](std::string_view) { return true; });
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(sorted(*all), (std::vector<std::string>{".hidden.so", "lib.so/deeper.so/last.so", "lib.so/inner.so",
                                                    "lib.so/note.txt", "sub/inner.so", "top.so", "top.txt"}));
  // With this predicate, top.txt and lib.so/note.txt drop out by name, while sub is never entered,
  // so sub/inner.so is missing even though its own name matches. Hidden names are not skipped.
  auto libraries = platform::listFilesBelow(root(), endsWithSo);
  ASSERT_TRUE(libraries.has_value());
  EXPECT_EQ(sorted(*libraries),
            (std::vector<std::string>{".hidden.so", "lib.so/deeper.so/last.so", "lib.so/inner.so", "top.so"}));
}

TEST_F(FolderTreeTest, LinksAreListedNotFollowed) {
  makeFile("outside/secret.so");
  ASSERT_TRUE(platform::makeDirectories(root() + "/tree"));
  // The link is named link.so and points at a folder; the predicate accepts it, yet it is listed
  // as a single entry and not entered, so outside/secret.so never appears.
  ASSERT_EQ(symlink((root() + "/outside").c_str(), (root() + "/tree/link.so").c_str()), 0);
  auto files = platform::listFilesBelow(root() + "/tree", [](std::string_view) { return true; });
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(*files, std::vector<std::string>{root() + "/tree/link.so"});
}

TEST_F(FolderTreeTest, AFolderThatCannotBeOpenedIsNoList) {
  EXPECT_FALSE(platform::listFilesBelow(root() + "/absent", [](std::string_view) { return true; }).has_value());
  makeFile("plain");
  // A regular file as the starting point gives no value, just as a missing folder does.
  EXPECT_FALSE(platform::listFilesBelow(root() + "/plain", [](std::string_view) { return true; }).has_value());
}

}  // namespace
