// Session notifications from a mock logind on a private bus used as the
// system bus.
#include "platform/session_events.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logind_mock.h"

namespace {

// The codes the events thread reported, for a test to wait on.
class EventLog {
 public:
  // Returns a callback that appends each code and wakes waitFor. It captures this, so each test
  // declares the EventLog before its SessionEvents object, and C++ then destroys the events object
  // first.
  std::function<void(int)> handler() {
    return [this](int code) {
      std::lock_guard<std::mutex> lock(mutex_);
      codes_.push_back(code);
      // Every waiter is woken and rechecks its own count under the mutex.
      changed_.notify_all();
    };
  }
  // The codes once count of them came, or what came within 10 seconds.
  std::vector<int> waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate guards against spurious wakeups. On timeout the call still returns whatever
    // arrived, so a short list shows up as a failed comparison rather than a hang. Codes that
    // arrive after count is reached are not waited for.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return codes_.size() >= count; });
    return codes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> codes_;
};

// Puts an environment variable back when the test ends.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    // A null getenv means the variable was unset, so value_ stays empty and the destructor unsets
    // it again.
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedEnv() {
    if (value_) {
      ::setenv(name_, value_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept; every caller passes a string literal, which outlives the object.
  const char* name_;
  std::optional<std::string> value_;
};

// Tests against a mock logind; each makes its own (see LogindMock).
class SessionEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("XDG_SESSION_ID");
    // Skipping after the unset does no harm, because savedSessionId_ still restores the variable
    // when the fixture is destroyed.
    if (!ipc_test::dbusmockAvailable()) GTEST_SKIP() << "/usr/bin/python3 cannot import dbusmock";
  }

 private:
  // Member initialisers run before SetUp, so the original value is captured before SetUp removes
  // it, and it is put back after the test.
  SavedEnv savedSessionId_{"XDG_SESSION_ID"};
};

TEST_F(SessionEventsTest, LockUnlockAndActiveChangesBecomeSessionCodes) {
  ipc_test::LogindMock mock;
  ASSERT_TRUE(mock.ready());
  ASSERT_TRUE(mock.addSession("c1", true));
  ASSERT_TRUE(mock.addGetSessionByPid(::getpid(), "c1"));
  EventLog log;
  auto events = platform::SessionEvents::start(log.handler());
  ASSERT_NE(events, nullptr);

  ASSERT_TRUE(mock.setActive("c1", true));  // already active: no connect
  ASSERT_TRUE(mock.lock("c1"));
  ASSERT_TRUE(mock.unlock("c1"));
  ASSERT_TRUE(mock.setActive("c1", false));
  ASSERT_TRUE(mock.setActive("c1", false));  // no second disconnect
  ASSERT_TRUE(mock.setActive("c1", true));
  ASSERT_TRUE(mock.lock("c1"));  // last: anything wrongly reported comes before it
  // Traced: the first setActive(true) and the repeated setActive(false) add nothing. Lock gives 7,
  // unlock gives 8, going inactive gives 2, becoming active again gives 1, and the final lock
  // gives 7. That makes five codes, and the last one shows that everything before it has been
  // delivered.
  EXPECT_EQ(log.waitFor(5), (std::vector<int>{7, 8, 2, 1, 7}));
}

TEST_F(SessionEventsTest, WhichSessionIsWatched) {
  struct Case {
    const char* name;
    const char* sessionIdEnv;  // nullptr: unset
    bool byPid;  // whether logind knows this process's session
    std::string expected;
  };
  // Three active sessions compete. XDG_SESSION_ID, when it names a known session, beats the
  // session logind reports for this process, which beats logind's auto session. An unknown
  // XDG_SESSION_ID is passed over.
  const std::vector<Case> cases = {
      {"XDG_SESSION_ID first", "s2", true, "s2"},
      {"own process next", nullptr, true, "s3"},
      {"unknown XDG_SESSION_ID falls back", "nosuch", true, "s3"},
      {"logind's auto last", nullptr, false, "s4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ipc_test::LogindMock mock;
    ASSERT_TRUE(mock.ready());
    for (const char* id : {"s2", "s3", "s4"}) ASSERT_TRUE(mock.addSession(id, true));
    if (c.byPid) {
      ASSERT_TRUE(mock.addGetSessionByPid(::getpid(), "s3"));
    }
    // The auto session is registered in every case, so only the precedence decides which session
    // is watched.
    ASSERT_TRUE(mock.addAutoSession("s4"));
    if (c.sessionIdEnv) {
      ::setenv("XDG_SESSION_ID", c.sessionIdEnv, 1);
    } else {
      ::unsetenv("XDG_SESSION_ID");
    }
    EventLog log;
    auto events = platform::SessionEvents::start(log.handler());
    ASSERT_NE(events, nullptr);
    // Every other session is locked first. If a wrong session were watched, its 7 would arrive
    // before the 8, and waitFor(1) would return {7}.
    for (const char* id : {"s2", "s3", "s4"}) {
      if (id != c.expected) {
        ASSERT_TRUE(mock.lock(id));
      }
    }
    ASSERT_TRUE(mock.unlock(c.expected));
    EXPECT_EQ(log.waitFor(1), std::vector<int>{8});
  }
}

TEST_F(SessionEventsTest, NoSessionGivesNothing) {
  // The mock logind knows no session, and GetSessionByPID does not exist.
  ipc_test::LogindMock mock;
  ASSERT_TRUE(mock.ready());
  // With no session to resolve, start gives nullptr instead of an events object.
  EXPECT_EQ(platform::SessionEvents::start([](int) {}), nullptr);
}

TEST_F(SessionEventsTest, SignalsFromOthersThanLogindAreIgnored) {
  ipc_test::LogindMock mock;
  ASSERT_TRUE(mock.ready());
  ASSERT_TRUE(mock.addSession("c1", true));
  ASSERT_TRUE(mock.addGetSessionByPid(::getpid(), "c1"));
  EventLog log;
  auto events = platform::SessionEvents::start(log.handler());
  ASSERT_NE(events, nullptr);
  // A 7 from this signal would reach the log before the 8 of the real unlock, so {8} alone shows
  // the signal was dropped.
  ASSERT_TRUE(mock.emitForeignLock("c1"));
  ASSERT_TRUE(mock.unlock("c1"));
  EXPECT_EQ(log.waitFor(1), std::vector<int>{8});
}

TEST_F(SessionEventsTest, HandlerThatThrowsDoesNotEndTheEvents) {
  ipc_test::LogindMock mock;
  ASSERT_TRUE(mock.ready());
  ASSERT_TRUE(mock.addSession("c1", true));
  ASSERT_TRUE(mock.addGetSessionByPid(::getpid(), "c1"));
  EventLog log;
  auto record = log.handler();
  // The handler records the code before throwing, so the 7 is logged; the 8 that follows shows the
  // events thread kept running after the exception. The lambda captures record by reference, and
  // record is declared before events.
  auto events = platform::SessionEvents::start([&](int code) {
    record(code);
    if (code == 7) throw std::runtime_error("handler failed");
  });
  ASSERT_NE(events, nullptr);
  ASSERT_TRUE(mock.lock("c1"));
  ASSERT_TRUE(mock.unlock("c1"));
  EXPECT_EQ(log.waitFor(2), (std::vector<int>{7, 8}));
}

TEST_F(SessionEventsTest, BusThatGoesAwayEndsTheEventsQuietly) {
  ipc_test::LogindMock mock;
  ASSERT_TRUE(mock.ready());
  ASSERT_TRUE(mock.addSession("c1", true));
  ASSERT_TRUE(mock.addGetSessionByPid(::getpid(), "c1"));
  EventLog log;
  auto events = platform::SessionEvents::start(log.handler());
  ASSERT_NE(events, nullptr);
  ASSERT_TRUE(mock.lock("c1"));
  EXPECT_EQ(log.waitFor(1), std::vector<int>{7});
  mock.killBus();
  // Gives the events thread time to notice the lost bus and stop before reset destroys the object.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  events.reset();  // joins a thread that has already ended
}

TEST(SessionEventsNoBusTest, NoSystemBusGivesNullptr) {
  // This is not a fixture test, so it runs even without dbusmock; the saved address is restored
  // when the test ends.
  SavedEnv saved("DBUS_SYSTEM_BUS_ADDRESS");
  // mkdtemp replaces the XXXXXX in place and makes a fresh, empty directory, so the socket path
  // inside it has no listener.
  char folder[] = "/tmp/penwright-nobus-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::vector<std::string> addresses = {
      std::string("unix:path=") + folder + "/no-bus-here",  // nobody listens
      "not an address",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    // Both an unreachable address and a malformed one must yield nullptr rather than an object
    // with no bus.
    EXPECT_EQ(platform::SessionEvents::start([](int) {}), nullptr);
  }
  ::rmdir(folder);
}

}  // namespace
