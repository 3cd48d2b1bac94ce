#include "platform/key_state.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A press released before the next poll still counts, but only for this long:
// a tap from long ago (while nobody polled) must not fire a poller that starts
// later, such as the screenshot key once screenshots are switched on.
constexpr auto kTapLifetime = std::chrono::milliseconds(1000);

struct KeyName {
  uint32_t virtualKey;
  KeySym symbol;
};

// The virtual-key codes the suite uses and the X key symbols that stand for them.
// A code may name several symbols (both Shift keys) and a symbol may serve
// several codes (Print serves both Print and Print Screen).
constexpr KeyName kKeyNames[] = {
    {0x08, XK_BackSpace}, {0x09, XK_Tab},        {0x09, XK_ISO_Left_Tab}, {0x0C, XK_Clear},
    {0x0D, XK_Return},    {0x0D, XK_KP_Enter},   {0x10, XK_Shift_L},      {0x10, XK_Shift_R},
    {0x11, XK_Control_L}, {0x11, XK_Control_R},  {0x12, XK_Alt_L},        {0x12, XK_Alt_R},
    {0x13, XK_Pause},     {0x14, XK_Caps_Lock},  {0x1B, XK_Escape},       {0x20, XK_space},
    {0x21, XK_Prior},     {0x22, XK_Next},       {0x23, XK_End},          {0x24, XK_Home},
    {0x25, XK_Left},      {0x26, XK_Up},         {0x27, XK_Right},        {0x28, XK_Down},
    {0x29, XK_Select},    {0x2A, XK_Print},      {0x2B, XK_Execute},      {0x2C, XK_Print},
    {0x2D, XK_Insert},    {0x2E, XK_Delete},     {0x2F, XK_Help},         {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},   {0x5D, XK_Menu},       {0x6A, XK_KP_Multiply},  {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator}, {0x6D, XK_KP_Subtract}, {0x6E, XK_KP_Decimal}, {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},  {0x91, XK_Scroll_Lock}, {0xA0, XK_Shift_L},     {0xA1, XK_Shift_R},
    {0xA2, XK_Control_L}, {0xA3, XK_Control_R},  {0xA4, XK_Alt_L},        {0xA5, XK_Alt_R},
    {0xBA, XK_semicolon}, {0xBB, XK_equal},      {0xBC, XK_comma},        {0xBD, XK_minus},
    {0xBE, XK_period},    {0xBF, XK_slash},      {0xC0, XK_grave},        {0xDB, XK_bracketleft},
    {0xDC, XK_backslash}, {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
};

// Symbols for the code ranges: letters, digits, keypad digits, F1-F24.
std::vector<KeySym> symbolsFor(uint32_t virtualKey) {
  std::vector<KeySym> symbols;
  if (virtualKey >= 0x41 && virtualKey <= 0x5A) {
    symbols.push_back(XK_a + (virtualKey - 0x41));
    symbols.push_back(XK_A + (virtualKey - 0x41));
  } else if (virtualKey >= 0x30 && virtualKey <= 0x39) {
    symbols.push_back(XK_0 + (virtualKey - 0x30));
  } else if (virtualKey >= 0x60 && virtualKey <= 0x69) {
    symbols.push_back(XK_KP_0 + (virtualKey - 0x60));
  } else if (virtualKey >= 0x70 && virtualKey <= 0x87) {
    symbols.push_back(XK_F1 + (virtualKey - 0x70));
  }
  for (const KeyName& name : kKeyNames) {
    if (name.virtualKey == virtualKey) symbols.push_back(name.symbol);
  }
  return symbols;
}

constexpr size_t kCodes = 256;

class X11KeyboardState final : public KeyboardState {
 public:
  X11KeyboardState(Display* display, int wakeFd) : display_(display), wakeFd_(wakeFd) {
    selectRawKeys();
    buildKeyTable();
    if (xiOpcode_ >= 0) reader_ = std::thread([this] { readEvents(); });
  }

  ~X11KeyboardState() override {
    if (reader_.joinable()) {
      uint64_t one = 1;
      (void)!::write(wakeFd_, &one, sizeof one);
      reader_.join();
    }
    ::close(wakeFd_);
    XCloseDisplay(display_);
  }

  bool isDown(uint32_t virtualKey) override {
    std::lock_guard lock(mutex_);
    if (virtualKey >= kCodes) return false;
    const std::vector<KeyCode>& codes = keyCodes_[virtualKey];
    if (codes.empty()) return false;
    // The keymap reply comes after every event the server sent before it, so
    // draining afterwards sees each press that happened before this call.
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    drainEvents();
    const auto now = Clock::now();
    bool down = false;
    for (KeyCode code : codes) {
      if ((keys[code / 8] >> (code % 8)) & 1) down = true;
      if (tapped_[code] && now - tappedAt_[code] <= kTapLifetime) down = true;
      tapped_.reset(code);
    }
    return down;
  }

 private:
  // Raw key events arrive for every key press on the display, whoever has the
  // focus or a grab (XInput 2.1 and later).
  void selectRawKeys() {
    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) {
      xiOpcode_ = -1;
      return;
    }
    int major = 2, minor = 1;
    if (XIQueryVersion(display_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
      xiOpcode_ = -1;
      return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XFlush(display_);
  }

  void buildKeyTable() {
    for (auto& codes : keyCodes_) codes.clear();
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (map == nullptr) return;
    for (uint32_t virtualKey = 1; virtualKey < kCodes; ++virtualKey) {
      const std::vector<KeySym> symbols = symbolsFor(virtualKey);
      if (symbols.empty()) continue;
      for (int code = minCode; code <= maxCode; ++code) {
        const KeySym* row = map + static_cast<size_t>(code - minCode) * perCode;
        bool match = false;
        for (int level = 0; level < perCode && !match; ++level) {
          for (KeySym symbol : symbols) match = match || (row[level] == symbol && symbol != NoSymbol);
        }
        if (match) keyCodes_[virtualKey].push_back(static_cast<KeyCode>(code));
      }
    }
    XFree(map);
  }

  // Called with mutex_ held: takes every queued event, latching key presses.
  void drainEvents() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        buildKeyTable();
        continue;
      }
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != xiOpcode_) continue;
      if (!XGetEventData(display_, cookie)) continue;
      if (cookie->evtype == XI_RawKeyPress) {
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        if (raw->detail >= 0 && static_cast<size_t>(raw->detail) < kCodes) {
          tapped_.set(static_cast<size_t>(raw->detail));
          tappedAt_[static_cast<size_t>(raw->detail)] = Clock::now();
        }
      }
      XFreeEventData(display_, cookie);
    }
  }

  // Takes events as they come, so a press is stamped when it happens and the
  // queue does not grow while nobody polls.
  void readEvents() noexcept {
    const int xFd = ConnectionNumber(display_);
    for (;;) {
      struct pollfd fds[2] = {{xFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      int ready = ::poll(fds, 2, -1);
      if (ready < 0) continue;  // EINTR
      if (fds[1].revents != 0) return;
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      std::lock_guard lock(mutex_);
      drainEvents();
    }
  }

  Display* display_;
  int wakeFd_;
  int xiOpcode_ = -1;
  std::mutex mutex_;
  std::array<std::vector<KeyCode>, kCodes> keyCodes_;
  std::bitset<kCodes> tapped_;
  std::array<Clock::time_point, kCodes> tappedAt_{};
  std::thread reader_;
};

}  // namespace

std::unique_ptr<KeyboardState> openKeyboardState() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return nullptr;
  int wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd < 0) {
    XCloseDisplay(display);
    return nullptr;
  }
  try {
    return std::make_unique<X11KeyboardState>(display, wakeFd);
  } catch (...) {
    // No reader thread could be started (the constructor closes nothing then).
    ::close(wakeFd);
    XCloseDisplay(display);
    return nullptr;
  }
}

}  // namespace platform
