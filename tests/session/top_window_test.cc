// Window raising with a scripted desktop: the snapshot, new windows raised
// once, the process filter, input-method windows, list growth, and the
// adapter call that asks for it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "PenwrightSession/PenwrightSession.h"
#include "PenwrightSession/TopWindow.h"
#include "platform/process.h"
#include "session_sandbox.h"

using namespace sessiontest;

namespace {

// A scripted window: its handle, the id of the process that owns it, and the title the facility
// reads back.
struct FakeWindow {
  platform::WindowHandle handle;
  uint32_t pid;
  std::string title;
};

// The desktop's state, shared by the test and the facility's raising thread.
struct FakeDesktopState {
  // Guards every other field; both the test and the raising thread take it.
  std::mutex mutex;
  std::vector<FakeWindow> windows;
  // Handles passed to makeTopMost, in call order.
  std::vector<platform::WindowHandle> raised;
  // Counts enumerate calls. A test that scripts appearing windows a second time resets it to zero.
  int enumerations = 0;
  // Windows that appear when enumeration number N begins (1 is the snapshot).
  std::vector<std::pair<int, FakeWindow>> appearing;

  // Appends under the lock, so a window added while the thread enumerates shows up in the next
  // enumeration.
  void add(FakeWindow window) {
    std::lock_guard guard(mutex);
    windows.push_back(std::move(window));
  }
  // Returns a copy, so the caller can compare it without holding the lock.
  std::vector<platform::WindowHandle> raisedSoFar() {
    std::lock_guard guard(mutex);
    return raised;
  }
};

class FakeDesktop final : public platform::TopWindows {
 public:
  explicit FakeDesktop(std::shared_ptr<FakeDesktopState> state) : state_(std::move(state)) {}
  // Bumps the count, adds the windows scripted for that number and copies the list under the lock,
  // then walks the copy without the lock. A visit that calls title or makeTopMost therefore never
  // takes the mutex twice. A false from visit ends the walk.
  void enumerate(const std::function<bool(platform::WindowHandle, uint32_t)>& visit) override {
    std::vector<FakeWindow> windows;
    {
      std::lock_guard guard(state_->mutex);
      ++state_->enumerations;
      for (auto& [when, window] : state_->appearing) {
        if (when == state_->enumerations) state_->windows.push_back(window);
      }
      windows = state_->windows;
    }
    for (const FakeWindow& window : windows) {
      if (!visit(window.handle, window.pid)) break;
    }
  }
  // Looks the handle up in the current list; an unknown handle gives an empty title.
  std::string title(platform::WindowHandle handle) override {
    std::lock_guard guard(state_->mutex);
    for (const FakeWindow& window : state_->windows) {
      if (window.handle == handle) return window.title;
    }
    return {};
  }
  // Records each handle and always reports success.
  bool makeTopMost(platform::WindowHandle handle) override {
    std::lock_guard guard(state_->mutex);
    state_->raised.push_back(handle);
    return true;
  }

 private:
  std::shared_ptr<FakeDesktopState> state_;
};

// kOwnPid is given as the target process; windows of kOtherPid count only when all processes are
// watched.
constexpr uint32_t kOwnPid = 4242;
constexpr uint32_t kOtherPid = 777;

class TopWindow : public SessionSandbox {
 protected:
  void SetUp() override {
    SessionSandbox::SetUp();
    state_ = std::make_shared<FakeDesktopState>();
    // Captures a copy of the shared pointer rather than this, so the hook does not refer to the
    // fixture. Each call opens a new FakeDesktop over the same state.
    auto state = state_;
    setTopWindowSource([state] { return std::make_unique<FakeDesktop>(state); });
  }

  // Waits up to 5 s for count raises.
  bool waitForRaises(size_t count) {
    // 500 checks 10 ms apart give the 5 s limit.
    for (int i = 0; i < 500; ++i) {
      if (state_->raisedSoFar().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Lets at least two ticks of the raising thread pass.
  static void twoTicks() { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }

  std::shared_ptr<FakeDesktopState> state_;
};

// Window 1 exists before start and belongs to the snapshot, so it is never raised. Window 2
// arrives later and is raised exactly once, even across two more ticks.
TEST_F(TopWindow, NewWindowIsRaisedOnceAndOldOnesNever) {
  state_->add({1, kOwnPid, "browser behind"});
  startTopWindowRaising(kOwnPid, false);
  state_->add({2, kOwnPid, "Choose a certificate"});
  ASSERT_TRUE(waitForRaises(1));
  twoTicks();
  stopTopWindowRaising();
  EXPECT_EQ(state_->raisedSoFar(), std::vector<platform::WindowHandle>{2});
  EXPECT_EQ(logCount("Set UI top: Choose a certificate"), 1u);
  EXPECT_TRUE(logHas("Set UI top: Complete"));
  EXPECT_FALSE(logHas("browser behind"));
}

struct FilterCase {
  const char* name;
  bool allProcesses;
  uint32_t windowPid;
  bool raised;
};

class ProcessFilter : public TopWindow, public ::testing::WithParamInterface<FilterCase> {};

// When no raise is expected, the test waits two ticks so that a late raise would still show before
// the count is checked.
TEST_P(ProcessFilter, OnlyTheChosenProcessesCount) {
  const FilterCase& c = GetParam();
  startTopWindowRaising(kOwnPid, c.allProcesses);
  state_->add({9, c.windowPid, "dialog"});
  if (c.raised) {
    EXPECT_TRUE(waitForRaises(1));
  } else {
    twoTicks();
  }
  stopTopWindowRaising();
  EXPECT_EQ(state_->raisedSoFar().size(), c.raised ? 1u : 0u);
}

// With allProcesses every new window is raised, even one owned by pid 0; without it only the
// target process's windows count.
INSTANTIATE_TEST_SUITE_P(Filters, ProcessFilter,
                         ::testing::Values(FilterCase{"ownProcess", false, kOwnPid, true},
                                           FilterCase{"otherProcess", false, kOtherPid, false},
                                           FilterCase{"unknownProcess", false, 0, false},
                                           FilterCase{"allOwn", true, kOwnPid, true},
                                           FilterCase{"allOther", true, kOtherPid, true},
                                           FilterCase{"allUnknown", true, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first child of pid, waiting up to 5 s for it to appear.
pid_t firstChildOf(pid_t pid) {
  // Reads the kernel's list of children of the main thread and takes the first number. An empty or
  // unreadable file is retried every 10 ms, up to 500 times.
  std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    long child = 0;
    if (in >> child && child > 0) return static_cast<pid_t>(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

TEST_F(TopWindow, WindowsOfTheTargetsDescendantsAreRaisedToo) {
  // The target is this process; its child and grandchild stand for the
  // component's dialog helper and a pinentry it started.
  const uint32_t self = platform::currentProcessId();
  // The command after sleep stops the shell from running sleep in its own place, so sleep runs as
  // a separate grandchild.
  pid_t child = platform::startProcess({"/bin/sh", "-c", "sleep 30; :"});
  ASSERT_GT(child, 0);
  pid_t grandchild = firstChildOf(child);
  ASSERT_GT(grandchild, 0);
  startTopWindowRaising(self, false);
  state_->add({31, static_cast<uint32_t>(child), "file chooser"});
  state_->add({32, static_cast<uint32_t>(grandchild), "PIN entry"});
  // The parent and init are ancestors rather than descendants, and they must not be raised, any
  // more than the unrelated pid.
  state_->add({33, static_cast<uint32_t>(::getppid()), "the parent's window"});
  state_->add({34, 1, "init's window"});
  state_->add({35, kOtherPid, "unrelated"});
  EXPECT_TRUE(waitForRaises(2));
  twoTicks();
  stopTopWindowRaising();
  // The grandchild is killed first so the sleep is not left running. Only the child is waited on,
  // because only it is this process's child.
  platform::killProcess(grandchild);
  platform::killProcess(child);
  platform::waitProcess(child, 5000);
  std::vector<platform::WindowHandle> raised = state_->raisedSoFar();
  // Sorted because the two raises may come in either order.
  std::sort(raised.begin(), raised.end());
  EXPECT_EQ(raised, (std::vector<platform::WindowHandle>{31, 32}));
}

// Titles that are exactly MSCTFIME UI or Default IME are not raised, and neither is logged; one
// trailing space is enough for a window to be raised.
TEST_F(TopWindow, InputMethodWindowsAreRecordedButNeverRaised) {
  startTopWindowRaising(kOwnPid, false);
  state_->add({5, kOwnPid, "MSCTFIME UI"});
  state_->add({6, kOwnPid, "Default IME"});
  state_->add({7, kOwnPid, "Default IME "});  // not exactly the name
  ASSERT_TRUE(waitForRaises(1));
  twoTicks();
  stopTopWindowRaising();
  EXPECT_EQ(state_->raisedSoFar(), std::vector<platform::WindowHandle>{7});
  EXPECT_FALSE(logHas("Set UI top: MSCTFIME UI"));
}

// Start takes the snapshot before it returns, and stopping before the first tick ends the thread
// before it enumerates again.
TEST_F(TopWindow, ACallShorterThanATickRaisesNothing) {
  startTopWindowRaising(kOwnPid, false);
  state_->add({3, kOwnPid, "late"});
  stopTopWindowRaising();
  EXPECT_TRUE(state_->raisedSoFar().empty());
  std::lock_guard guard(state_->mutex);
  EXPECT_EQ(state_->enumerations, 1) << "only the snapshot was taken";
}

TEST_F(TopWindow, TheListGrowsPastItsCapacityAndStaysGrown) {
  size_t before = topWindowListCapacity();
  // before + 44 windows overflow the list once, so its capacity doubles; the snapshot then holds
  // them all, and only the later window counts as new.
  for (platform::WindowHandle h = 1; h <= before + 44; ++h) state_->add({h, kOwnPid, "w"});
  startTopWindowRaising(kOwnPid, false);
  state_->add({100000, kOwnPid, "new after growth"});
  ASSERT_TRUE(waitForRaises(1));
  stopTopWindowRaising();
  EXPECT_EQ(topWindowListCapacity(), before * 2);
  EXPECT_TRUE(logHas("Resize WNDListSize to " + std::to_string(before * 2)));
  EXPECT_EQ(state_->raisedSoFar(), std::vector<platform::WindowHandle>{100000});

  // A later use starts with the grown list: no new growth for the same desktop.
  startTopWindowRaising(kOwnPid, false);
  stopTopWindowRaising();
  EXPECT_EQ(logCount("Resize WNDListSize to "), 1u);
}

// The second start blocks until the first raising is stopped: 200 ms later the other thread has
// still not returned from start. Once this thread stops, the other proceeds, stops its own raising
// and is joined.
TEST_F(TopWindow, ASecondStartWaitsForTheFirstStop) {
  startTopWindowRaising(kOwnPid, false);
  std::atomic<bool> secondStarted{false};
  std::thread second([&] {
    startTopWindowRaising(kOtherPid, true);
    secondStarted = true;
    stopTopWindowRaising();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(secondStarted.load());
  stopTopWindowRaising();
  second.join();
  EXPECT_TRUE(secondStarted.load());
}

TEST_F(TopWindow, StopWithoutStartDoesNothing) {
  // Stopping with nothing started never touches the desktop.
  stopTopWindowRaising();
  std::lock_guard guard(state_->mutex);
  EXPECT_EQ(state_->enumerations, 0);
}

// The adapter call raises windows of the process named by setServiceProcessId. The scripted
// windows appear at enumeration 2, after the snapshot, and Sleep700 keeps the call open past a
// tick; with topuidetect only window 11, owned by that process, is raised.
TEST_F(TopWindow, AdapterCallAsksForRaisingOfItsOwnProcess) {
  setServiceProcessId(kOwnPid);
  std::string id = openEcho();
  // A dialog of the service's process appears once the call is under way,
  // and one of another program.
  {
    std::lock_guard guard(state_->mutex);
    state_->appearing = {{2, {11, kOwnPid, "PIN entry"}}, {2, {12, kOtherPid, "other program"}}};
  }
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "Sleep700"}, {"topuidetect", "true"}}), "Sleep700");
  EXPECT_TRUE(logHas("Set top component UI: Enable"));
  EXPECT_EQ(state_->raisedSoFar(), std::vector<platform::WindowHandle>{11});

  // With topuialldetect another program's new window counts too.
  {
    std::lock_guard guard(state_->mutex);
    // Resetting the count makes enumeration 2 of the next call again the first one after its
    // snapshot.
    state_->enumerations = 0;
    state_->appearing = {{2, {14, kOtherPid, "second other"}}};
  }
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "Sleep700"}, {"topuialldetect", "true"}}), "Sleep700");
  EXPECT_TRUE(logHas("Set top all system UI: Enable"));
  EXPECT_EQ(state_->raisedSoFar(), (std::vector<platform::WindowHandle>{11, 14}));
  // Reset so that later tests do not inherit the service process id.
  setServiceProcessId(0);
}

// With topuidetect false and no topuialldetect, no raising starts, so the desktop is never
// enumerated.
TEST_F(TopWindow, WithoutFlagsNothingIsWatched) {
  std::string id = openEcho();
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "Hello"}, {"topuidetect", "false"}}), "Hello");
  std::lock_guard guard(state_->mutex);
  EXPECT_EQ(state_->enumerations, 0);
}

// With no DISPLAY, or one that no server answers, the real desktop lists no windows, cannot raise
// and gives empty titles. The old value is copied into a string first, because the pointer from
// getenv may not survive setenv or unsetenv.
TEST(TopWindowsPlatform, NoDisplayMeansNoWindows) {
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved != nullptr ? saved : "";
  ::unsetenv("DISPLAY");
  auto desktop = platform::openTopWindows();
  int seen = 0;
  desktop->enumerate([&](platform::WindowHandle, uint32_t) { return ++seen, true; });
  EXPECT_EQ(seen, 0);
  EXPECT_FALSE(desktop->makeTopMost(1));
  EXPECT_EQ(desktop->title(1), "");
  ::setenv("DISPLAY", ":9999", 1);  // nobody serves it
  desktop = platform::openTopWindows();
  desktop->enumerate([&](platform::WindowHandle, uint32_t) { return ++seen, true; });
  EXPECT_EQ(seen, 0);
  // Puts DISPLAY back as it was, or leaves it unset if it was unset before.
  if (saved != nullptr) {
    ::setenv("DISPLAY", keep.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

}  // namespace
