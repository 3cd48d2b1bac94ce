// Moves the pointer of $DISPLAY to X Y and clicks a button there (the left one
// unless a third argument names another), as a user would (for the Monitor
// screenshot test: opening the tray host's menu).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s X Y [BUTTON]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XTestFakeMotionEvent(display, DefaultScreen(display), std::atoi(argv[1]), std::atoi(argv[2]), CurrentTime);
  const unsigned button = argc == 4 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, 50);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
