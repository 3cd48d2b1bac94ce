/*
 * Checks the per-user named lock across processes. This process holds a lock by name, and the peer
 * helper program reports through its exit code whether it could take the same name. A second test
 * reverses the roles: the peer holds the lock for a time while this process first fails without
 * waiting and then waits for it. The name checks pin down the form "user name, underscore, lock
 * name" and the 511-character limit, and a null name must be logged and refused.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "PenwrightUtil/Command.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/UserMutex.h"
#include "platform/process.h"
#include "platform/user.h"
#include "tool_sandbox.h"

namespace fs = std::filesystem;

namespace {

// Exit codes of "tool_peer trylock".
constexpr int kPeerGotNone = 0;
// The comparisons pass only for these exact values, so a peer that ends in any other way fails the
// test.
constexpr int kPeerTookIt = 10;

int peerTryLock(const std::u16string& name) {
  // Runs the peer with a 10000 ms limit and hands back what runCommand reports, which the tests
  // compare against the peer exit codes above.
  return runCommand({utf8ToUtf16(peerProgram()), u"trylock", name}, 10000);
}

TEST(UserMutex, SecondProcessGetsNoneUntilTheFirstReleases) {
  ToolSandbox box;
  // A timeout of 0 does not wait, as the next test relies on, so the name must be free when this
  // test starts.
  UserMutex held = lockUserMutex(u"PenwrightWorker", 0);
  ASSERT_TRUE(held);
  EXPECT_EQ(peerTryLock(u"PenwrightWorker"), kPeerGotNone);
  EXPECT_EQ(peerTryLock(u"OtherLock"), kPeerTookIt);  // other names are independent
  // The handle is moved into the release, so held is not used after this.
  unlockUserMutex(std::move(held));
  EXPECT_EQ(peerTryLock(u"PenwrightWorker"), kPeerTookIt);
}

TEST(UserMutex, TimeOutWaitsForAHolderInAnotherProcess) {
  ToolSandbox box;
  std::string marker = box.path("held");
  // The peer creates the marker file once it holds the lock. Polling for the file, for up to 10 s,
  // puts the checks below after the peer has taken the lock.
  pid_t peer = platform::startProcess({peerProgram(), "hold", "ChannelStop", marker, "400"});
  ASSERT_GT(peer, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(marker));
  EXPECT_FALSE(lockUserMutex(u"ChannelStop", 0));
  // The 10000 ms wait is far longer than the peer holds the lock, which leaves room for a slow
  // start.
  UserMutex waited = lockUserMutex(u"ChannelStop", 10000);  // the peer lets go after 400 ms
  EXPECT_TRUE(waited);
  EXPECT_EQ(platform::waitProcess(peer, 10000), 0);
}

TEST(UserMutex, NameIsUserAndLockName) {
  auto user = platform::currentUserName();
  ASSERT_TRUE(user);
  EXPECT_EQ(userMutexName(u"ORBIXKESTRELPenwrightMonitor.exe"),
            utf8ToUtf16(*user) + u"_ORBIXKESTRELPenwrightMonitor.exe");
  // At most 511 characters in all: refused beyond, never cut.
  std::u16string fits(511 - user->size() - 1, u'n');
  // The separator takes one character. For a 5-character user, 505 'n's make a full name of
  // exactly 511, and one more 'n' makes 512.
  EXPECT_TRUE(userMutexName(fits.c_str()));
  std::u16string tooLong = fits + u"n";
  EXPECT_FALSE(userMutexName(tooLong.c_str()));
  // Locking refuses the over-long name instead of taking a shortened one.
  EXPECT_FALSE(lockUserMutex(tooLong.c_str(), 0));
}

TEST(UserMutex, NullNameIsLoggedAndRefused) {
  ToolSandbox box;
  EXPECT_FALSE(lockUserMutex(nullptr, 0));
  // The error line names the parameter and the module, so the sandbox log must be on before the
  // call.
  EXPECT_TRUE(box.logged("[Error] Parameter inputMutexLock is null at Tool:"));
  unlockUserMutex(nullptr);  // releasing nothing is fine
}

}  // namespace
