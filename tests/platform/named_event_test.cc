/*
 * Tests the named events of platform/named_event.h. createNamedEvent makes a 0600 file
 * "<name>.event" under root/run holding a counter, and openNamedEvent only opens one that already
 * exists. pulse increments the counter, and wait returns true when the counter has moved since
 * that handle last saw it. The cross-process tests start the peer program with "pulse" or "wait",
 * the event name, a time in milliseconds and, for "wait", the root folder, then check its exit
 * code.
 */
#include "platform/named_event.h"

#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

using platform_test::elapsedMs;
using platform_test::modeOf;

// The peer program's path comes from the PLATFORM_TEST_PEER macro set at build time.
const std::string kPeer = PLATFORM_TEST_PEER;
const std::string kName = "PenwrightExitEvent";

class NamedEventTest : public platform_test::SandboxTest {};

TEST_F(NamedEventTest, OpenNeedsTheCreator) {
  EXPECT_EQ(platform::openNamedEvent(kName), nullptr);
  auto created = platform::createNamedEvent(kName);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->path(), root() + "/run/" + kName + ".event");
  EXPECT_EQ(modeOf(created->path()), 0600u);
  EXPECT_NE(platform::openNamedEvent(kName), nullptr);
  EXPECT_NE(platform::createNamedEvent(kName), nullptr);  // creating again opens it
}

TEST_F(NamedEventTest, WaitTimesOutWithoutPulse) {
  auto event = platform::createNamedEvent(kName);
  ASSERT_NE(event, nullptr);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event->wait(100));
  long long waited = elapsedMs(start);
  // The wait lasts at least the full timeout; the 3000 ms bound leaves slack for slow machines.
  EXPECT_GE(waited, 100);
  EXPECT_LT(waited, 3000);
  // A timeout of 0 polls once and returns at once.
  EXPECT_FALSE(event->wait(0));
}

TEST_F(NamedEventTest, PulseCountsOnceForEachHandle) {
  auto creator = platform::createNamedEvent(kName);
  ASSERT_NE(creator, nullptr);
  auto opener = platform::openNamedEvent(kName);
  ASSERT_NE(opener, nullptr);
  ASSERT_TRUE(opener->pulse());
  ASSERT_TRUE(opener->pulse());
  // Two pulses leave the counter text "2\n" in the file.
  EXPECT_EQ(platform::readFile(creator->path()), "2\n");
  EXPECT_TRUE(creator->wait(0));  // the counter moved since it was seen
  EXPECT_FALSE(creator->wait(0));  // and is seen now
  // The opener opened at counter 0, so it too sees the moved counter.
  EXPECT_TRUE(opener->wait(0));
  // A handle opened after the pulses does not see them.
  auto late = platform::openNamedEvent(kName);
  ASSERT_NE(late, nullptr);
  EXPECT_FALSE(late->wait(0));
}

TEST_F(NamedEventTest, PulseFromAnotherThreadWakesTheWaiter) {
  auto event = platform::createNamedEvent(kName);
  ASSERT_NE(event, nullptr);
  std::thread pulser([] {
    // The sleep lets the main thread block in wait before the pulse arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto other = platform::openNamedEvent(kName);
    if (other) other->pulse();
  });
  EXPECT_TRUE(event->wait(5000));
  pulser.join();
}

TEST_F(NamedEventTest, SecondProcessPulsesFirstSeesIt) {
  auto event = platform::createNamedEvent(kName);
  ASSERT_NE(event, nullptr);
  pid_t peer = platform::startProcess({kPeer, "pulse", kName, "150"});
  ASSERT_GT(peer, 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(event->wait(5000));
  long long waited = elapsedMs(start);
  // A wait of at least 100 ms shows the peer pulsed only after its delay and that the wait blocked
  // until then.
  EXPECT_GE(waited, 100);  // it did wait for the pulse
  EXPECT_EQ(platform::waitProcess(peer, 5000), 0);
  // The pulse has been consumed, so nothing new arrives.
  EXPECT_FALSE(event->wait(50));
}

TEST_F(NamedEventTest, FirstProcessPulsesSecondSeesIt) {
  auto event = platform::createNamedEvent(kName);
  ASSERT_NE(event, nullptr);
  pid_t peer = platform::startProcess({kPeer, "wait", kName, "5000", root()});
  ASSERT_GT(peer, 0);
  // The peer writes root/waiting once its handle is open; it must open before the pulse, because a
  // handle opened later does not see earlier pulses. The short sleep adds margin.
  ASSERT_TRUE(platform_test::waitForPath(root() + "/waiting"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(event->pulse());
  EXPECT_EQ(platform::waitProcess(peer, 5000), 0);
}

TEST_F(NamedEventTest, SecondProcessWaitTimesOut) {
  auto event = platform::createNamedEvent(kName);
  ASSERT_NE(event, nullptr);
  // Exit code 1 means the peer's 100 ms wait timed out.
  EXPECT_EQ(platform::runProcess({kPeer, "wait", kName, "100", root()}, 5000), 1);
}

TEST_F(NamedEventTest, SecondProcessCannotOpenAnEventNobodyCreated) {
  // Exit code 2 means the peer could not open the event, and the failed open did not create the
  // file either.
  EXPECT_EQ(platform::runProcess({kPeer, "pulse", kName, "0"}, 5000), 2);
  EXPECT_FALSE(platform_test::pathExists(root() + "/run/" + kName + ".event"));
}

TEST_F(NamedEventTest, PlantedLinkIsNotFollowed) {
  ASSERT_TRUE(platform::makeDirectories(root() + "/run", 0700));
  // The explicit chmod makes run 0700 whatever the umask, so the event is refused because of the
  // link and not because of the folder's mode.
  ASSERT_EQ(chmod((root() + "/run").c_str(), 0700), 0);
  std::string target = root() + "/elsewhere";
  ASSERT_EQ(symlink(target.c_str(), (root() + "/run/" + kName + ".event").c_str()), 0);
  EXPECT_EQ(platform::createNamedEvent(kName), nullptr);
  EXPECT_FALSE(platform_test::pathExists(target));
}

}  // namespace
