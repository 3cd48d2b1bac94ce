/*
 * Exercises the file helpers of platform/files.h inside the folder that root() returns. Each test
 * builds its own files, mostly through makeFile. It then checks both the results and the side
 * effects: modes of created files, contents left untouched after a refused write, and the errno
 * and error text after a failed copy. Several tests plant a symbolic link or a FIFO where a
 * regular file is expected, then check that the helper fails and leaves the link's target
 * untouched.
 */
#include "platform/files.h"

#include <fcntl.h>

#include <cstring>

#include "test_support.h"

namespace {

using platform_test::modeOf;

class FilesTest : public platform_test::SandboxTest {
 protected:
  // Writes the content and then sets the exact mode with chmod, so a file's mode never depends on
  // writeFile's own creation mode or on the umask. EXPECT is used rather than ASSERT because
  // GoogleTest allows fatal assertions only in functions returning void.
  std::string makeFile(const std::string& name, const std::string& content, unsigned mode) {
    std::string path = root() + "/" + name;
    EXPECT_TRUE(platform::writeFile(path, content));
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
};

TEST_F(FilesTest, ExistsMeansPresent) {
  std::string file = makeFile("present", "x", 0600);
  EXPECT_TRUE(platform::fileExists(file));
  EXPECT_TRUE(platform::fileExists(root()));
  EXPECT_FALSE(platform::fileExists(root() + "/absent"));
  // Stat on a path below a regular file fails with ENOTDIR, and fileExists reports that as plain
  // absence rather than as an error.
  EXPECT_FALSE(platform::fileExists(file + "/below-a-file"));  // ENOTDIR
  EXPECT_FALSE(platform::fileExists(""));
}

TEST_F(FilesTest, WriteReadAppendAndSize) {
  std::string path = root() + "/data.txt";
  // Before the file exists, readFile gives no value and fileSize gives -1 rather than 0.
  EXPECT_FALSE(platform::readFile(path).has_value());
  EXPECT_EQ(platform::fileSize(path), -1);
  // The explicit length 7 keeps the embedded NUL; without it the string would stop after "abc",
  // and the round trip would not show that reading and writing are binary safe.
  ASSERT_TRUE(platform::writeFile(path, std::string("abc\0def", 7)));
  // A file created by writeFile is 0600 here, while the log created by appendFile below is 0644,
  // so the two helpers create files with different modes.
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(platform::readFile(path), std::string("abc\0def", 7));
  EXPECT_EQ(platform::fileSize(path), 7);
  // The shorter second write replaces the whole file, so the result is "xy" and not "xy" followed
  // by the rest of the old seven bytes.
  ASSERT_TRUE(platform::writeFile(path, "xy"));
  EXPECT_EQ(platform::readFile(path), "xy");
  ASSERT_TRUE(platform::appendFile(path, "z"));
  EXPECT_EQ(platform::readFile(path), "xyz");
  std::string log = root() + "/new.log";
  ASSERT_TRUE(platform::appendFile(log, "line\n"));
  EXPECT_EQ(modeOf(log), 0644u);
  EXPECT_FALSE(platform::readFile(root()).has_value());  // a folder is no file
}

TEST_F(FilesTest, WriteDoesNotFollowAPlantedLink) {
  std::string victim = makeFile("victim", "original", 0644);
  std::string link = root() + "/settings.ini";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  // Both writing helpers refuse a symbolic link as the final path component, so the link's target
  // still reads "original".
  EXPECT_FALSE(platform::writeFile(link, "attacker's content"));
  EXPECT_FALSE(platform::appendFile(link, "more"));
  EXPECT_EQ(platform::readFile(victim), "original");
  // A dangling link is not followed to create its target either.
  std::string dangling = root() + "/dangling";
  ASSERT_EQ(symlink((root() + "/created-through-link").c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(platform::writeFile(dangling, "x"));
  // The dangling link's target must still not exist, which shows the write did not create a file
  // by following the link.
  EXPECT_FALSE(platform_test::pathExists(root() + "/created-through-link"));
}

TEST_F(FilesTest, WriteRefusesAFifo) {
  std::string fifo = root() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(platform::writeFile(fifo, "x"));  // neither blocks nor writes
  EXPECT_FALSE(platform::readFile(fifo).has_value());
}

// A mode is trusted exactly when neither the group-write bit (020) nor the other-write bit (002)
// is set; read bits do not matter. So 0640 passes, while 0620 and 0602 fail. The plain check and
// the reading helper must agree on every row.
TEST_F(FilesTest, TrustedSettingsRuleTable) {
  struct Row {
    unsigned mode;
    bool trusted;
  } rows[] = {{0600, true}, {0644, true}, {0400, true}, {0640, true},
              {0620, false}, {0602, false}, {0660, false}, {0666, false}, {0622, false}};
  for (const Row& row : rows) {
    std::string path = makeFile("settings.ini", "[Log]\n", row.mode);
    // std::oct prints the failing row's mode in octal, for example 620 rather than 400.
    EXPECT_EQ(platform::isTrustedSettingsFile(path), row.trusted) << std::oct << row.mode;
    EXPECT_EQ(platform::readTrustedSettingsFile(path).has_value(), row.trusted) << std::oct << row.mode;
    // Unlinking between rows matters after the 0400 row, where a non-root user could not reopen
    // the read-only file for writing in the next makeFile.
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
  std::string good = makeFile("good.ini", "[Log]\n", 0600);
  EXPECT_EQ(platform::readTrustedSettingsFile(good), "[Log]\n");
  std::string link = root() + "/link.ini";
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  // A link to a trusted 0600 file is still refused, as are a folder and a missing path.
  EXPECT_FALSE(platform::isTrustedSettingsFile(link));
  EXPECT_FALSE(platform::readTrustedSettingsFile(link).has_value());
  EXPECT_FALSE(platform::isTrustedSettingsFile(root()));  // a folder
  EXPECT_FALSE(platform::isTrustedSettingsFile(root() + "/absent.ini"));
}

TEST_F(FilesTest, TrustedSettingsOwner) {
  std::string path = makeFile("owned.ini", "x", 0600);
  // Giving a file to another uid needs privilege, so unprivileged runs skip the test.
  if (chown(path.c_str(), 12345, 12345) != 0) GTEST_SKIP() << "needs root to change the owner";
  EXPECT_FALSE(platform::isTrustedSettingsFile(path));
  if (getuid() == 0) return;  // as root, root's files are the user's own
  // Reached only when owners can be changed without running as uid 0; a root-owned file then
  // counts as trusted, just like the user's own file.
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  EXPECT_TRUE(platform::isTrustedSettingsFile(path));
}

TEST_F(FilesTest, CopyWithoutOverwrite) {
  std::string source = makeFile("source.bin", "payload", 0640);
  std::string target = root() + "/target.bin";
  std::string error;
  ASSERT_TRUE(platform::copyFileNoOverwrite(source, target, &error)) << error;
  EXPECT_EQ(platform::readFile(target), "payload");
  // The copy takes the source's mode 0640 rather than a fixed creation mode.
  EXPECT_EQ(modeOf(target), 0640u);

  ASSERT_TRUE(platform::writeFile(target, "keep"));
  error.clear();
  // errno is cleared first so the check below proves the failed copy set EEXIST itself rather than
  // leaving an older value.
  errno = 0;
  EXPECT_FALSE(platform::copyFileNoOverwrite(source, target, &error));
  EXPECT_EQ(errno, EEXIST);
  // The error text is exactly strerror of the errno that the copy left.
  EXPECT_EQ(error, std::strerror(EEXIST));
  EXPECT_EQ(platform::readFile(target), "keep");

  error.clear();
  // A missing source fails with the ENOENT text and leaves no empty target behind.
  EXPECT_FALSE(platform::copyFileNoOverwrite(root() + "/absent", root() + "/t2", &error));
  EXPECT_EQ(error, std::strerror(ENOENT));
  EXPECT_FALSE(platform_test::pathExists(root() + "/t2"));
  // A null error pointer is accepted, and a missing parent folder makes the copy fail rather than
  // be created.
  EXPECT_FALSE(platform::copyFileNoOverwrite(source, root() + "/no/such/folder/t3", nullptr));
}

TEST_F(FilesTest, CopyDoesNotWriteThroughALinkAtTheTarget) {
  std::string source = makeFile("source", "new", 0600);
  std::string victim = makeFile("victim", "old", 0600);
  std::string link = root() + "/target";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  std::string error;
  // A link at the target counts as an existing target, giving EEXIST, and nothing is written to
  // the file it points to.
  EXPECT_FALSE(platform::copyFileNoOverwrite(source, link, &error));
  EXPECT_EQ(error, std::strerror(EEXIST));
  EXPECT_EQ(platform::readFile(victim), "old");
}

TEST_F(FilesTest, MakeDirectoriesAndRemove) {
  std::string deep = root() + "/a/b/c";
  ASSERT_TRUE(platform::makeDirectories(deep, 0700));
  EXPECT_EQ(modeOf(deep), 0700u);
  EXPECT_TRUE(platform::makeDirectories(deep));  // existing is fine
  std::string file = makeFile("plain", "x", 0600);
  // A path below a regular file cannot be created, so makeDirectories fails.
  EXPECT_FALSE(platform::makeDirectories(file + "/sub"));
  EXPECT_TRUE(platform::removeFile(file));
  EXPECT_FALSE(platform::fileExists(file));
  EXPECT_TRUE(platform::removeFile(file));  // already gone counts as gone
  // removeFile refuses a directory, even though it treats an absent path as success.
  EXPECT_FALSE(platform::removeFile(deep));  // not a file
}

TEST_F(FilesTest, RemovingWhatMustBeThere) {
  std::string file = makeFile("plain", "x", 0600);
  std::string folder = root() + "/folder";
  ASSERT_TRUE(platform::makeDirectories(folder + "/inner"));
  // Unlike removeFile, removeExistingFile fails when nothing is there, as the second call below
  // shows.
  EXPECT_FALSE(platform::removeExistingFile(folder));  // a folder is not a file
  EXPECT_TRUE(platform::removeExistingFile(file));
  EXPECT_FALSE(platform::removeExistingFile(file));  // nothing there is a failure
  EXPECT_FALSE(platform::removeEmptyFolder(folder));  // not empty
  std::string link = root() + "/link";
  ASSERT_EQ(symlink((folder + "/inner").c_str(), link.c_str()), 0);
  EXPECT_FALSE(platform::removeEmptyFolder(link));  // never through a link
  // A trailing slash on the folder path is accepted.
  EXPECT_TRUE(platform::removeEmptyFolder(folder + "/inner/"));
  EXPECT_TRUE(platform::removeEmptyFolder(folder));
  EXPECT_FALSE(platform::removeEmptyFolder(folder));
  EXPECT_FALSE(platform::removeEmptyFolder(""));
  EXPECT_TRUE(platform::removeExistingFile(link));  // a link is removed itself
}

TEST_F(FilesTest, LastErrorText) {
  // lastErrorText reads the current errno, so setting errno directly is enough to drive it.
  errno = ENOENT;
  EXPECT_EQ(platform::lastErrorText(), std::strerror(ENOENT));
}

}  // namespace
