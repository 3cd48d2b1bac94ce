/*
 * Tests the named locks of platform/named_lock.h, each returned as a handle that holds its lock
 * until destroyed, with a null handle on failure. acquireUserLock uses "<name>.lock" in the
 * private locks subfolder of the user temp folder. acquireLogLock uses a shared 0666 QXLog.lock in
 * the machine lock folder, and acquireLockFile locks any given path. Timeouts are in milliseconds:
 * 0 tries once and kInfinite waits without end. The tests cover contention within a thread, across
 * threads and with the peer program's "trylock" and "hold" modes, and they check that a killed
 * holder's lock becomes free.
 */
#include "platform/named_lock.h"

#include <signal.h>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

using platform_test::elapsedMs;
using platform_test::modeOf;

const std::string kPeer = PLATFORM_TEST_PEER;
const std::string kName = "tester_PenwrightMutex";

class NamedLockTest : public platform_test::SandboxTest {};

TEST_F(NamedLockTest, LockFileInPrivateFolder) {
  auto lock = platform::acquireUserLock(kName, 0);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(modeOf(root() + "/run/locks"), 0700u);
  EXPECT_EQ(modeOf(root() + "/run/locks/" + kName + ".lock"), 0600u);
  auto slashed = platform::acquireUserLock("user_a/b", 0);
  ASSERT_NE(slashed, nullptr);
  // The slash in "user_a/b" becomes '_', giving user_a_b.lock directly in the locks folder rather
  // than a subfolder.
  EXPECT_TRUE(platform_test::pathExists(root() + "/run/locks/user_a_b.lock"));
}

TEST_F(NamedLockTest, TwoHoldersInOneProcessContend) {
  auto first = platform::acquireUserLock(kName, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(platform::acquireUserLock(kName, 0), nullptr);  // same thread, own description
  bool otherGot = true;
  std::thread([&] { otherGot = platform::acquireUserLock(kName, 0) != nullptr; }).join();
  EXPECT_FALSE(otherGot);
  EXPECT_NE(platform::acquireUserLock("tester_OtherName", 0), nullptr);  // names are separate
  // Destroying the handle releases the lock, so the next attempt succeeds.
  first.reset();
  EXPECT_NE(platform::acquireUserLock(kName, 0), nullptr);
}

TEST_F(NamedLockTest, TimeOutAndLateRelease) {
  auto held = platform::acquireUserLock(kName, 0);
  ASSERT_NE(held, nullptr);
  auto start = std::chrono::steady_clock::now();
  // With the lock held, a 100 ms timeout fails after waiting at least that long.
  EXPECT_EQ(platform::acquireUserLock(kName, 100), nullptr);
  long long waited = elapsedMs(start);
  EXPECT_GE(waited, 100);
  EXPECT_LT(waited, 3000);

  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.reset();
  });
  start = std::chrono::steady_clock::now();
  auto got = platform::acquireUserLock(kName, 3000);
  waited = elapsedMs(start);
  releaser.join();
  EXPECT_NE(got, nullptr);
  // The release comes after about 100 ms; the lower bound of 50 shows the call waited for it
  // rather than succeeding at once.
  EXPECT_GE(waited, 50);
  EXPECT_LT(waited, 3000);
}

TEST_F(NamedLockTest, InfiniteWaitGetsTheLockWhenReleased) {
  auto held = platform::acquireUserLock(kName, 0);
  ASSERT_NE(held, nullptr);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.reset();
  });
  EXPECT_NE(platform::acquireUserLock(kName, platform::kInfinite), nullptr);
  releaser.join();
}

TEST_F(NamedLockTest, SecondProcessGetsNothingUntilRelease) {
  auto lock = platform::acquireUserLock(kName, 0);
  ASSERT_NE(lock, nullptr);
  // The peer exits with 1 when the lock is taken and 0 when it got it.
  EXPECT_EQ(platform::runProcess({kPeer, "trylock", kName}, 5000), 1);
  lock.reset();
  EXPECT_EQ(platform::runProcess({kPeer, "trylock", kName}, 5000), 0);
}

TEST_F(NamedLockTest, OtherProcessHoldsAndReleases) {
  pid_t peer = platform::startProcess({kPeer, "hold", kName, root()});
  ASSERT_GT(peer, 0);
  // The peer writes root/held once it holds the lock, and it lets go after root/release appears.
  ASSERT_TRUE(platform_test::waitForPath(root() + "/held"));
  EXPECT_EQ(platform::acquireUserLock(kName, 0), nullptr);
  EXPECT_EQ(platform::acquireUserLock(kName, 50), nullptr);
  ASSERT_TRUE(platform::writeFile(root() + "/release", ""));
  // The peer lets go while we wait.
  EXPECT_NE(platform::acquireUserLock(kName, 5000), nullptr);
  EXPECT_EQ(platform::waitProcess(peer, 5000), 0);
}

TEST_F(NamedLockTest, LockDiesWithItsHolder) {
  pid_t peer = platform::startProcess({kPeer, "hold", kName, root()});
  ASSERT_GT(peer, 0);
  ASSERT_TRUE(platform_test::waitForPath(root() + "/held"));
  EXPECT_EQ(platform::acquireUserLock(kName, 0), nullptr);
  ASSERT_TRUE(platform::killProcess(peer));
  // waitProcess reports a death by signal as the negative signal number; the lock becomes free
  // even though the holder never released it.
  EXPECT_EQ(platform::waitProcess(peer, 5000), -SIGKILL);
  EXPECT_NE(platform::acquireUserLock(kName, 0), nullptr);
}

TEST_F(NamedLockTest, PlantedLinkIsNotFollowed) {
  auto folder = platform::userTempSubdirectory("locks");
  ASSERT_TRUE(folder.has_value());
  std::string target = root() + "/not-a-lock";
  ASSERT_EQ(symlink(target.c_str(), (*folder + "/" + kName + ".lock").c_str()), 0);
  // A link planted at the lock path is refused, and its target is not created; acquireLockFile
  // behaves the same for a direct link.
  EXPECT_EQ(platform::acquireUserLock(kName, 0), nullptr);
  EXPECT_FALSE(platform_test::pathExists(target));
  std::string link = root() + "/direct-link";
  ASSERT_EQ(symlink((root() + "/other-target").c_str(), link.c_str()), 0);
  EXPECT_EQ(platform::acquireLockFile(link, 0), nullptr);
  EXPECT_FALSE(platform_test::pathExists(root() + "/other-target"));
}

TEST_F(NamedLockTest, RefusedWhenLocksFolderIsNotPrivate) {
  auto folder = platform::userTempSubdirectory("locks");
  ASSERT_TRUE(folder.has_value());
  ASSERT_EQ(chmod(folder->c_str(), 0777), 0);
  // A locks folder opened to 0777 makes acquireUserLock fail.
  EXPECT_EQ(platform::acquireUserLock(kName, 0), nullptr);
}

TEST_F(NamedLockTest, LogLockIsSharedAndWorldWritable) {
  umask(077);  // the lock file is 0666 whatever the umask
  auto lock = platform::acquireLogLock();
  ASSERT_NE(lock, nullptr);
  std::string path = root() + "/lock/QXLog.lock";
  EXPECT_EQ(modeOf(path), 0666u);
  // While the log lock is held, another attempt on the same file fails.
  EXPECT_EQ(platform::acquireLockFile(path, 0), nullptr);
  lock.reset();
  EXPECT_NE(platform::acquireLockFile(path, 0), nullptr);
}

}  // namespace
