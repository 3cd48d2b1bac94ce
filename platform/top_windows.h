// The desktop's top-level windows: listing them with the process that owns
// each, reading a title, and keeping one above the others (the stand-ins for
// EnumWindows, GetWindowThreadProcessId, GetWindowText and
// SetWindowPos(HWND_TOPMOST)).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

using WindowHandle = uint64_t;

// One connection to the desktop. An object is used by one thread at a time.
class TopWindows {
 public:
  virtual ~TopWindows() = default;

  // Calls visit for every top-level window, bottom to top, with the id of the
  // process that owns it (0 when the window does not say), until visit
  // returns false.
  virtual void enumerate(const std::function<bool(WindowHandle window, uint32_t processId)>& visit) = 0;

  // The window's title in UTF-8; empty when it has none or is gone.
  virtual std::string title(WindowHandle window) = 0;

  // Puts the window above the other windows and keeps it there, without
  // moving or resizing it. False when it is gone or there is no desktop.
  virtual bool makeTopMost(WindowHandle window) = 0;
};

// The X display named by $DISPLAY, through the window manager's client list
// when there is one, else the mapped children of the root window. With no
// DISPLAY, or a display that cannot be opened, a desktop without windows.
std::unique_ptr<TopWindows> openTopWindows();

}  // namespace platform
