/*
 * Checks how platform/folders.h resolves well-known locations. With the sandbox root variable set
 * to an absolute path, every location is a fixed subfolder of it and sandboxRoot returns it. When
 * the variable is unset, relative or empty, real system paths are used, as well as paths derived
 * from HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and user-dirs.dirs. The per-user temp
 * folder must come out 0700 whatever the umask, and it is refused when its mode, owner or type is
 * wrong.
 */
#include "platform/folders.h"

#include <fcntl.h>

#include "platform/files.h"
#include "test_support.h"

namespace {

using platform_test::modeOf;

class FoldersTest : public platform_test::SandboxTest {};

TEST_F(FoldersTest, EveryFolderLivesUnderTheRoot) {
  // Each function maps to its own subfolder of the root, with names taken as they stand:
  // windowsDirectory, for example, is root/etc.
  EXPECT_EQ(platform::windowsDirectory(), root() + "/etc");
  EXPECT_EQ(platform::commonAppDataDirectory(), root() + "/appdata");
  EXPECT_EQ(platform::homeDirectory(), root() + "/home");
  EXPECT_EQ(platform::homeTmpDirectory(), root() + "/home/tmp");
  EXPECT_EQ(platform::desktopDirectory(), root() + "/home/Desktop");
  EXPECT_EQ(platform::machineLockDirectory(), root() + "/lock");
  EXPECT_EQ(platform::trustAnchorDirectory(), root() + "/trust");
  EXPECT_EQ(platform::sandboxRoot(), root());
}

TEST_F(FoldersTest, TrailingSlashOfTheRootIsIgnored) {
  // A root ending in '/' yields the same paths, with no doubled slash, and sandboxRoot returns it
  // without the slash.
  setenv("PENWRIGHT_ROOT", (root() + "/").c_str(), 1);
  EXPECT_EQ(platform::windowsDirectory(), root() + "/etc");
  EXPECT_EQ(platform::sandboxRoot(), root());
}

TEST_F(FoldersTest, RelativeOrEmptyRootIsIgnored) {
  setenv("PENWRIGHT_ROOT", "relative/root", 1);
  // A relative root is treated as unset, so real system paths such as /etc come back and
  // sandboxRoot has no value.
  EXPECT_EQ(platform::windowsDirectory(), "/etc");
  EXPECT_EQ(platform::trustAnchorDirectory(), "/usr/local/share/ca-certificates");
  EXPECT_EQ(platform::sandboxRoot(), std::nullopt);
  setenv("PENWRIGHT_ROOT", "", 1);
  EXPECT_EQ(platform::windowsDirectory(), "/etc");
  EXPECT_EQ(platform::sandboxRoot(), std::nullopt);
}

TEST_F(FoldersTest, UserTempIsCreatedPrivate) {
  umask(0);  // a permissive umask must not widen it
  auto temp = platform::userTempDirectory();
  ASSERT_TRUE(temp.has_value());
  // Under the sandbox root, the user temp folder is root/run.
  EXPECT_EQ(*temp, root() + "/run");
  EXPECT_EQ(modeOf(*temp), 0700u);
  umask(0277);  // nor a narrow one narrow it
  auto locks = platform::userTempSubdirectory("locks");
  // The umask is restored before the ASSERTs so that a failing check cannot leave 0277 in force
  // for later tests in the process.
  umask(022);
  ASSERT_TRUE(locks.has_value());
  EXPECT_EQ(*locks, root() + "/run/locks");
  EXPECT_EQ(modeOf(*locks), 0700u);
  // Names containing a slash, and "..", are refused, so a subdirectory is always a direct child of
  // the temp folder.
  EXPECT_FALSE(platform::userTempSubdirectory("a/b").has_value());
  EXPECT_FALSE(platform::userTempSubdirectory("..").has_value());
}

TEST_F(FoldersTest, UserTempWithWrongModeIsRefused) {
  ASSERT_TRUE(platform::userTempDirectory().has_value());
  // Both 0755 and 0701 are refused, so any group or other bit, even execute alone, is enough.
  // Going back to 0700 is accepted, so the check runs again on each call.
  ASSERT_EQ(chmod((root() + "/run").c_str(), 0755), 0);
  EXPECT_FALSE(platform::userTempDirectory().has_value());
  EXPECT_FALSE(platform::userTempSubdirectory("locks").has_value());
  ASSERT_EQ(chmod((root() + "/run").c_str(), 0701), 0);
  EXPECT_FALSE(platform::userTempDirectory().has_value());
  ASSERT_EQ(chmod((root() + "/run").c_str(), 0700), 0);
  EXPECT_TRUE(platform::userTempDirectory().has_value());
}

TEST_F(FoldersTest, UserTempThatIsALinkIsRefused) {
  ASSERT_EQ(mkdir((root() + "/elsewhere").c_str(), 0700), 0);
  // A link named run that points to a private 0700 folder is still refused.
  ASSERT_EQ(symlink((root() + "/elsewhere").c_str(), (root() + "/run").c_str()), 0);
  EXPECT_FALSE(platform::userTempDirectory().has_value());
}

TEST_F(FoldersTest, UserTempWithForeignOwnerIsRefused) {
  ASSERT_TRUE(platform::userTempDirectory().has_value());
  // Changing the owner needs privilege, so unprivileged runs skip the test.
  if (chown((root() + "/run").c_str(), 12345, 12345) != 0) GTEST_SKIP() << "needs root to change the owner";
  EXPECT_FALSE(platform::userTempDirectory().has_value());
}

TEST_F(FoldersTest, RuntimeDirIsUsedOnlyWhenPrivate) {
  // The root is unset so that XDG_RUNTIME_DIR is consulted at all.
  unsetenv("PENWRIGHT_ROOT");
  std::string runtime = root() + "/xdg-runtime";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(platform::userTempDirectory(), runtime);
  // Once the runtime folder is 0755 it is no longer used, and the fallback is
  // /tmp/penwright-<uid>. That fallback may yield no value when the folder already there fails the
  // checks, so its path and mode are compared only when it is present.
  ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
  std::string shared = "/tmp/penwright-" + std::to_string(getuid());
  bool existed = platform_test::pathExists(shared);
  auto fallback = platform::userTempDirectory();
  EXPECT_NE(fallback, runtime);
  if (fallback) {
    EXPECT_EQ(*fallback, shared);
    EXPECT_EQ(modeOf(*fallback), 0700u);
  }
  // rmdir removes the folder only if it is still empty.
  if (!existed) rmdir(shared.c_str());  // leave the machine as it was
}

TEST_F(FoldersTest, RealPlacesWithoutRoot) {
  unsetenv("PENWRIGHT_ROOT");
  std::string home = root() + "/user";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(platform::windowsDirectory(), "/etc");
  EXPECT_EQ(platform::homeDirectory(), home);
  EXPECT_EQ(platform::homeTmpDirectory(), home + "/tmp");
  // Without XDG_DATA_HOME the data folder is HOME/.local/share; an absolute XDG_DATA_HOME replaces
  // it, while a relative one is ignored.
  EXPECT_EQ(platform::commonAppDataDirectory(), home + "/.local/share");
  setenv("XDG_DATA_HOME", (root() + "/data").c_str(), 1);
  EXPECT_EQ(platform::commonAppDataDirectory(), root() + "/data");
  setenv("XDG_DATA_HOME", "not/absolute", 1);
  EXPECT_EQ(platform::commonAppDataDirectory(), home + "/.local/share");
  EXPECT_EQ(platform::desktopDirectory(), home + "/Desktop");
  EXPECT_EQ(platform::trustAnchorDirectory(), "/usr/local/share/ca-certificates");
  auto lockDir = platform::machineLockDirectory();
  // The test accepts either folder, since which one is used differs between machines.
  EXPECT_TRUE(lockDir == "/run/lock" || lockDir == "/tmp") << lockDir;
}

TEST_F(FoldersTest, DesktopFromUserDirs) {
  unsetenv("PENWRIGHT_ROOT");
  unsetenv("XDG_CONFIG_HOME");
  std::string home = root() + "/user";
  setenv("HOME", home.c_str(), 1);
  ASSERT_TRUE(platform::makeDirectories(home + "/.config"));
  std::string dirs = home + "/.config/user-dirs.dirs";
  // Only the XDG_DESKTOP_DIR line counts. $HOME is expanded, the quotes are dropped and the space
  // is kept, so the result is home + "/Schreib tisch".
  ASSERT_TRUE(platform::writeFile(dirs,
                                  "# written by xdg-user-dirs-update\n"
                                  "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                  "XDG_DESKTOP_DIR=\"$HOME/Schreib tisch\"\n"));
  EXPECT_EQ(platform::desktopDirectory(), home + "/Schreib tisch");
  ASSERT_TRUE(platform::writeFile(dirs, "XDG_DESKTOP_DIR=\"/srv/desk\"\n"));
  // An absolute value is used as written, while a relative one falls back to HOME/Desktop.
  EXPECT_EQ(platform::desktopDirectory(), "/srv/desk");
  ASSERT_TRUE(platform::writeFile(dirs, "XDG_DESKTOP_DIR=\"relative\"\n"));
  EXPECT_EQ(platform::desktopDirectory(), home + "/Desktop");
  // XDG_CONFIG_HOME moves the file, as for xdg-user-dir.
  setenv("XDG_CONFIG_HOME", (root() + "/cfg").c_str(), 1);
  ASSERT_TRUE(platform::makeDirectories(root() + "/cfg"));
  ASSERT_TRUE(platform::writeFile(root() + "/cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"));
  EXPECT_EQ(platform::desktopDirectory(), home + "/Bureau");
}

TEST_F(FoldersTest, ProgramPathIsThisTest) {
  auto path = platform::programPath();
  ASSERT_TRUE(path.has_value());
  // The test executable is named platform_tests, and programDirectory is the part of its path
  // before the last slash.
  EXPECT_EQ(path->substr(path->find_last_of('/') + 1), "platform_tests");
  auto dir = platform::programDirectory();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*dir, path->substr(0, path->find_last_of('/')));
}

}  // namespace
