// Keyboard state on a private Xvfb, with key presses made through XTEST as a
// keyboard would: held keys, quick taps between two polls, the code table,
// and codes without a key.
#include <gtest/gtest.h>
// After gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "desktop_test.h"
#include "platform/key_state.h"

using namespace std::chrono_literals;

namespace {

// Sends fake key events to the X server named by DISPLAY over its own connection, separate from
// the one the code under test opens.
class Keyboard {
 public:
  // A null display leaves the object unusable; ok() reports it so SetUp can fail before any key is
  // sent.
  Keyboard() : display_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  void press(KeySym symbol) { send(symbol, True); }
  void release(KeySym symbol) { send(symbol, False); }
  // Press and release go out back to back with no poll between them, which is what the quick-tap
  // tests rely on.
  void tap(KeySym symbol) {
    press(symbol);
    release(symbol);
  }

 private:
  // The keysym is first turned into this server's keycode; XSync then waits until the server has
  // handled the event, so a poll right after sees the change.
  void send(KeySym symbol, Bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down, CurrentTime);
    XSync(display_, False);
  }
  Display* display_;
};

// Each test gets a fresh connection and a fresh KeyboardState, so presses remembered by one test's
// state cannot carry into the next.
class KeyStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping or failing here ends SetUp before openKeyboardState, so no test body runs with a
    // null state_.
    REQUIRE_DESKTOP();
    ASSERT_TRUE(keyboard_.ok());
    state_ = platform::openKeyboardState();
    ASSERT_NE(state_, nullptr);
  }
  Keyboard keyboard_;
  std::unique_ptr<platform::KeyboardState> state_;
};

TEST_F(KeyStateTest, HeldKeyIsDownUntilReleased) {
  EXPECT_FALSE(state_->isDown(0x2C));
  keyboard_.press(XK_Print);
  EXPECT_TRUE(state_->isDown(0x2C));
  // A second poll while the key is still held reports it down again: seeing a held key does not
  // use it up.
  EXPECT_TRUE(state_->isDown(0x2C));
  EXPECT_TRUE(state_->isDown(0x2A));  // Print and Print Screen are one key here
  keyboard_.release(XK_Print);
  // Held and seen: the release does not add a further press.
  EXPECT_FALSE(state_->isDown(0x2C));
  EXPECT_FALSE(state_->isDown(0x2A));
}

// A press and release that both fall between two polls make the next poll report the key once and
// the poll after report it up; two taps of q before one poll also count only once.
TEST_F(KeyStateTest, QuickTapBetweenPollsCountsOnce) {
  keyboard_.tap(XK_Print);
  EXPECT_TRUE(state_->isDown(0x2C));
  EXPECT_FALSE(state_->isDown(0x2C));
  keyboard_.tap(XK_q);
  keyboard_.tap(XK_q);
  // Letters are queried by their upper-case character although the lower-case keysym was pressed.
  EXPECT_TRUE(state_->isDown('Q'));
  EXPECT_FALSE(state_->isDown('Q'));
  EXPECT_FALSE(state_->isDown('W'));
}

// After a 1.5 second wait the remembered tap is no longer reported, so a tap only counts for a
// poll that follows it soon enough.
TEST_F(KeyStateTest, TapLongBeforeThePollIsForgotten) {
  keyboard_.tap(XK_Print);
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(state_->isDown(0x2C));
}

TEST_F(KeyStateTest, CodesMapToTheirKeys) {
  struct Case {
    uint32_t virtualKey;
    KeySym symbol;
  };
  // Some keysyms appear under two codes, such as XK_Shift_L under 0x10 and 0xA0, so both codes
  // must report the same physical key.
  const Case cases[] = {
      {'A', XK_a},         {'Z', XK_z},          {'0', XK_0},         {'9', XK_9},          {0x70, XK_F1},
      {0x7B, XK_F12},      {0x0D, XK_Return},    {0x1B, XK_Escape},   {0x20, XK_space},     {0x25, XK_Left},
      {0x26, XK_Up},       {0x27, XK_Right},     {0x28, XK_Down},     {0x10, XK_Shift_L},   {0xA0, XK_Shift_L},
      {0x11, XK_Control_L}, {0xA2, XK_Control_L}, {0x12, XK_Alt_L},   {0x08, XK_BackSpace}, {0x09, XK_Tab},
      {0x2E, XK_Delete},   {0x24, XK_Home},      {0x60, XK_KP_0},     {0xBD, XK_minus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "virtual key 0x" << std::hex << c.virtualKey);
    keyboard_.press(c.symbol);
    EXPECT_TRUE(state_->isDown(c.virtualKey));
    // An unrelated key must stay up; 'B' is the probe unless the case is 'B' itself, then 'C'.
    EXPECT_FALSE(state_->isDown(c.virtualKey == 'B' ? 'C' : 'B'));
    keyboard_.release(c.symbol);
    // Reading up after the release also means each case starts with nothing held.
    EXPECT_FALSE(state_->isDown(c.virtualKey));
  }
}

TEST_F(KeyStateTest, CodesWithoutAKeyAreNeverDown) {
  keyboard_.press(XK_a);
  // With a real key held, codes with no key, including 0 and values past 0xFF, must still read up.
  for (uint32_t code : {0u, 0x01u, 0x07u, 0xFFu, 0x100u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(state_->isDown(code)) << code;
  }
  keyboard_.release(XK_a);
}

// With DISPLAY unset, and with it naming a server that does not exist, opening must return null.
TEST(KeyStateOpen, NoDisplayGivesNoKeyboard) {
  const char* saved = std::getenv("DISPLAY");
  // The value is copied before unsetenv, since the pointer getenv returned may not stay valid once
  // the environment changes.
  std::string keep = saved != nullptr ? saved : "";
  ::unsetenv("DISPLAY");
  EXPECT_EQ(platform::openKeyboardState(), nullptr);
  ::setenv("DISPLAY", ":999999", 1);  // no such server
  EXPECT_EQ(platform::openKeyboardState(), nullptr);
  // DISPLAY is put back exactly as it was, including unset, so later tests in the process see the
  // same environment.
  if (saved != nullptr) {
    ::setenv("DISPLAY", keep.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

}  // namespace
