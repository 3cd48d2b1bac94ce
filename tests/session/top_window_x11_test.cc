// Window raising on a real X server (Xvfb, no window manager): a window that
// opens during the call ends up above the others; older windows and windows
// of other processes stay where they are. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "PenwrightSession/TopWindow.h"
#include "session_sandbox.h"
#include "xvfb.h"

using namespace sessiontest;
using penwright_test::Xvfb;

namespace {

class TopWindowOnX : public SessionSandbox {
 protected:
  void SetUp() override {
    SessionSandbox::SetUp();
    const char* saved = std::getenv("DISPLAY");
    hadDisplay_ = saved != nullptr;
    if (hadDisplay_) savedDisplay_ = saved;
  }
  void TearDown() override {
    if (hadDisplay_) {
      ::setenv("DISPLAY", savedDisplay_.c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
    SessionSandbox::TearDown();
  }

  bool hadDisplay_ = false;
  std::string savedDisplay_;
};

Window makeWindow(Display* display, const char* title, unsigned long pid) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 120, 80, 0, 0, 0);
  XStoreName(display, window, title);
  Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
  XChangeProperty(display, window, wmPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

// Position of window in the root's stacking order (0 = bottom), -1 when absent.
int stackPosition(Display* display, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  int position = -1;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      if (children[i] == window) position = static_cast<int>(i);
    }
    XFree(children);
  }
  return position;
}

TEST_F(TopWindowOnX, WindowOpenedDuringTheCallIsRaised) {
  Xvfb server("640x480x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  ::setenv("DISPLAY", server.display().c_str(), 1);
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  const unsigned long ownPid = static_cast<unsigned long>(::getpid());

  Window existing = makeWindow(display, "Existing window", ownPid);
  startTopWindowRaising(static_cast<uint32_t>(ownPid), false);
  Window dialog = makeWindow(display, "Component dialog", ownPid);
  Window foreign = makeWindow(display, "Foreign window", ownPid + 100000);
  // The browser comes to the front over the new dialog.
  XRaiseWindow(display, existing);
  XSync(display, False);

  for (int i = 0; i < 500 && !logHas("Set UI top: Complete"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stopTopWindowRaising();

  EXPECT_TRUE(logHas("Set UI top: Component dialog"));
  EXPECT_FALSE(logHas("Set UI top: Existing window"));
  EXPECT_FALSE(logHas("Set UI top: Foreign window"));
  int dialogAt = stackPosition(display, dialog);
  int existingAt = stackPosition(display, existing);
  int foreignAt = stackPosition(display, foreign);
  EXPECT_GT(dialogAt, existingAt);
  EXPECT_LT(foreignAt, existingAt);
  XCloseDisplay(display);
}

}  // namespace
