#include "platform/top_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

namespace platform {

namespace {

// Windows come and go while we look at them, so BadWindow and friends are part
// of normal work. Xlib's default handler ends the process; ours swallows
// errors on our own connections and hands every other one to whoever had the
// handler before (a toolkit in the same process keeps its behaviour).
std::mutex registryMutex;
std::set<Display*> ourDisplays;
XErrorHandler previousHandler = nullptr;
std::once_flag handlerInstalled;

int onXError(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(registryMutex);
    if (ourDisplays.count(display) != 0) return 0;
  }
  return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

void registerDisplay(Display* display) {
  std::call_once(handlerInstalled, [] { previousHandler = XSetErrorHandler(onXError); });
  std::lock_guard lock(registryMutex);
  ourDisplays.insert(display);
}

void unregisterDisplay(Display* display) {
  std::lock_guard lock(registryMutex);
  ourDisplays.erase(display);
}

// Frame windows of a reparenting window manager hold the client a few levels
// down; the client is the one with WM_STATE.
constexpr int kClientSearchDepth = 4;

class NoDesktop final : public TopWindows {
 public:
  void enumerate(const std::function<bool(WindowHandle, uint32_t)>&) override {}
  std::string title(WindowHandle) override { return {}; }
  bool makeTopMost(WindowHandle) override { return false; }
};

class X11Desktop final : public TopWindows {
 public:
  explicit X11Desktop(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    registerDisplay(display_);
    clientList_ = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    wmPid_ = XInternAtom(display_, "_NET_WM_PID", False);
    wmState_ = XInternAtom(display_, "WM_STATE", False);
    netWmState_ = XInternAtom(display_, "_NET_WM_STATE", False);
    stateAbove_ = XInternAtom(display_, "_NET_WM_STATE_ABOVE", False);
    netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
    std::vector<Window> ignored;
    managed_ = readWindowList(root_, clientList_, &ignored);
  }

  ~X11Desktop() override {
    XCloseDisplay(display_);
    unregisterDisplay(display_);
  }

  void enumerate(const std::function<bool(WindowHandle, uint32_t)>& visit) override {
    std::vector<Window> windows;
    managed_ = readWindowList(root_, clientList_, &windows);
    if (!managed_) windows = mappedRootChildren();
    for (Window window : windows) {
      if (!visit(window, processOf(clientOf(window)))) break;
    }
  }

  std::string title(WindowHandle handle) override {
    Window window = clientOf(static_cast<Window>(handle));
    std::string text;
    if (readProperty(window, netWmName_, utf8String_, 8, &text)) return text;
    XTextProperty property{};
    if (XGetWMName(display_, window, &property) == 0 || property.value == nullptr) return {};
    if (property.encoding == XA_STRING) {
      text = latin1ToUtf8(property.value, property.nitems);
    } else if (property.encoding == utf8String_) {
      text.assign(reinterpret_cast<const char*>(property.value), property.nitems);
    } else {
      char** list = nullptr;
      int count = 0;
      if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) >= Success && list != nullptr) {
        if (count > 0 && list[0] != nullptr) text = list[0];
        XFreeStringList(list);
      }
    }
    XFree(property.value);
    return text;
  }

  bool makeTopMost(WindowHandle handle) override {
    Window window = static_cast<Window>(handle);
    if (managed_) {
      // The window manager owns the stacking: ask it to add the "above" state.
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = clientOf(window);
      event.xclient.message_type = netWmState_;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
      event.xclient.data.l[1] = static_cast<long>(stateAbove_);
      event.xclient.data.l[2] = 0;
      event.xclient.data.l[3] = 1;  // from a normal application
      XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
      XRaiseWindow(display_, window);
    }
    XSync(display_, False);
    return windowStillThere(window);
  }

 private:
  bool windowStillThere(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0;
  }

  // A property of 32-bit items holding windows; false when it is missing.
  bool readWindowList(Window window, Atom property, std::vector<Window>* out) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 1L << 20, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) != Success) {
      return false;
    }
    bool found = type == XA_WINDOW && format == 32;
    if (found && data != nullptr) {
      // Xlib hands 32-bit items back as longs.
      const long* items = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < count; ++i) out->push_back(static_cast<Window>(items[i]));
    }
    if (data != nullptr) XFree(data);
    return found;
  }

  bool readProperty(Window window, Atom property, Atom wanted, int wantedFormat, std::string* out) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 4096, False, wanted, &type, &format, &count, &after,
                           &data) != Success) {
      return false;
    }
    bool found = type == wanted && format == wantedFormat && data != nullptr;
    if (found) out->assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr) XFree(data);
    return found;
  }

  bool hasProperty(Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success) {
      return false;
    }
    if (data != nullptr) XFree(data);
    return type != None;
  }

  uint32_t processOf(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, wmPid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success) {
      return 0;
    }
    uint32_t pid = 0;
    if (type == XA_CARDINAL && format == 32 && count == 1 && data != nullptr) {
      pid = static_cast<uint32_t>(*reinterpret_cast<const unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return pid;
  }

  // Children of the root that are mapped and not override-redirect (menus and
  // tooltips place themselves), bottom to top.
  std::vector<Window> mappedRootChildren() {
    std::vector<Window> result;
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count) == 0) return result;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, children[i], &attributes) == 0) continue;
      if (attributes.map_state == IsUnmapped || attributes.override_redirect) continue;
      result.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return result;
  }

  // The window itself when it carries WM_STATE, else the first descendant
  // that does (a frame's client), else the window itself.
  Window clientOf(Window window) {
    if (hasProperty(window, wmState_)) return window;
    Window found = searchClient(window, kClientSearchDepth);
    return found != 0 ? found : window;
  }

  Window searchClient(Window window, int depth) {
    if (depth == 0) return 0;
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window, &rootReturn, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      if (hasProperty(children[i], wmState_)) found = children[i];
    }
    for (unsigned int i = 0; i < count && found == 0; ++i) found = searchClient(children[i], depth - 1);
    if (children != nullptr) XFree(children);
    return found;
  }

  static std::string latin1ToUtf8(const unsigned char* bytes, unsigned long length) {
    std::string text;
    text.reserve(length);
    for (unsigned long i = 0; i < length; ++i) {
      unsigned char c = bytes[i];
      if (c < 0x80) {
        text.push_back(static_cast<char>(c));
      } else {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return text;
  }

  Display* display_;
  Window root_;
  bool managed_ = false;  // a window manager keeps _NET_CLIENT_LIST
  Atom clientList_, wmPid_, wmState_, netWmState_, stateAbove_, netWmName_, utf8String_;
};

}  // namespace

std::unique_ptr<TopWindows> openTopWindows() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::make_unique<NoDesktop>();
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return std::make_unique<NoDesktop>();
  return std::make_unique<X11Desktop>(display);
}

}  // namespace platform
