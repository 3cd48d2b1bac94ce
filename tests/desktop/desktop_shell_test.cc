// The GTK desktop shell on a private Xvfb and session bus: the tray icon as a
// StatusNotifierItem registered with a stand-in watcher (sni_watcher.py),
// its menu read and clicked through com.canonical.dbusmenu as a tray host
// does, balloons through a stand-in notification daemon, message boxes as X
// windows, and the threading rules of the interface.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop_env.h"
#include "desktop_test.h"
#include "platform/desktop_shell.h"

using platform::MenuEntry;
using namespace desktoptest;
using namespace std::chrono_literals;

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Collects the shell's reports for the tests. The vectors and model are guarded by mutex because
// the driver thread reads them while the loop thread writes; activations and offLoop are atomics,
// while loopThread and throwOnCommand are set before run() and menuRequests is read only after it.
class Recorder : public platform::DesktopShellEvents {
 public:
  void onCommand(uint32_t command) override {
    note();
    std::lock_guard lock(mutex);
    commands.push_back(command);
    // The throw comes after the command is recorded, so a test still sees which command reached
    // the handler that failed.
    if (throwOnCommand) throw std::runtime_error("caller failed");
  }
  std::vector<MenuEntry> menu() override {
    note();
    std::lock_guard lock(mutex);
    ++menuRequests;
    // Returns a copy taken under the lock, so a setModel from the driver thread cannot change the
    // vector while the shell builds from it.
    return model;
  }
  void onActivate() override {
    note();
    ++activations;
  }
  void onIconRestored(bool ok) override {
    note();
    std::lock_guard lock(mutex);
    restored.push_back(ok);
  }

  void setModel(std::vector<MenuEntry> entries) {
    std::lock_guard lock(mutex);
    model = std::move(entries);
  }
  std::vector<uint32_t> commandsSoFar() {
    std::lock_guard lock(mutex);
    return commands;
  }
  std::vector<bool> restoredSoFar() {
    std::lock_guard lock(mutex);
    return restored;
  }

  // Every report must come on the thread that runs the loop.
  void note() {
    // Only raises a flag; each test checks offLoop after run() has returned.
    if (std::this_thread::get_id() != loopThread) offLoop = true;
  }

  // A default id matches no thread, so if it is never set every report counts as off the loop.
  std::thread::id loopThread;
  std::atomic<bool> offLoop{false};
  std::atomic<int> activations{0};
  bool throwOnCommand = false;
  std::mutex mutex;
  std::vector<MenuEntry> model;
  std::vector<uint32_t> commands;
  std::vector<bool> restored;
  int menuRequests = 0;
};

// The tray test expects checkable entries to be exported with toggle-type "checkmark" and
// toggle-state 1 when checked, 0 when not.
MenuEntry choice(uint32_t command, const char* text, bool checkable = false, bool checked = false) {
  MenuEntry entry;
  entry.command = command;
  entry.text = text;
  entry.checkable = checkable;
  entry.checked = checked;
  return entry;
}

MenuEntry separator() {
  MenuEntry entry;
  entry.kind = MenuEntry::Kind::kSeparator;
  return entry;
}

MenuEntry submenu(const char* text, std::vector<MenuEntry> children) {
  MenuEntry entry;
  entry.kind = MenuEntry::Kind::kSubmenu;
  entry.text = text;
  entry.children = std::move(children);
  return entry;
}

// Seven top-level entries, one a separator and one a submenu of two checkable choices; the tray
// test counts these seven labels and expects Chinese and System hint checked, English not.
std::vector<MenuEntry> sampleMenu() {
  return {choice(61001, "Stop"), choice(61003, "Restart"),
          submenu("Language", {choice(61007, "繁體中文", true, true), choice(61008, "English", true, false)}),
          choice(61011, "System hint", true, true), choice(61004, "About"), separator(), choice(40003, "Quit")};
}

// Runs the shell on this thread (the one that opened it) while scenario runs
// on another; the scenario is always followed by quit().
void runWith(platform::DesktopShell& shell, Recorder& events, const std::function<void()>& scenario) {
  // Recorded before the driver starts, so every report from the shell can be compared against this
  // thread.
  events.loopThread = std::this_thread::get_id();
  std::thread driver([&] {
    try {
      scenario();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "scenario threw " << e.what();
    }
    // quit() runs even after a failed ASSERT or a throw, because an ASSERT only returns from the
    // lambda; without it run() would never return and join would hang.
    shell.quit();
  });
  // run() blocks this thread until quit(); join then waits for the driver, which has finished or
  // is about to.
  shell.run(events);
  driver.join();
}

// One entry of an exported dbusmenu layout.
struct Node {
  int id = 0;
  std::string label;
  std::string type;        // "separator" or empty
  std::string toggleType;  // "checkmark" or empty
  // -1 when the entry has no toggle-state property.
  int toggleState = -1;
  // Entries with visible false are dropped by parseNode, so labels() lists only what a host would
  // show.
  bool visible = true;
  std::vector<Node> children;
};

// Reads a dbusmenu layout node (id, property dict, children as variants) recursively. The @ forms
// give new references to properties and children, freed at the end; "&s" borrows strings from
// properties, so they are copied into the Node before the dict is released.
Node parseNode(GVariant* node) {
  Node out;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &out.id, &properties, &children);
  const gchar* text = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &text)) out.label = text;
  if (g_variant_lookup(properties, "type", "&s", &text)) out.type = text;
  if (g_variant_lookup(properties, "toggle-type", "&s", &text)) out.toggleType = text;
  gint32 state = -1;
  if (g_variant_lookup(properties, "toggle-state", "i", &state)) out.toggleState = state;
  gboolean visible = TRUE;
  if (g_variant_lookup(properties, "visible", "b", &visible)) out.visible = visible != FALSE;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Each child is boxed in a v; unboxing gives another reference, released along with the box.
    GVariant* child = g_variant_get_variant(boxed);
    Node parsed = parseNode(child);
    if (parsed.visible) out.children.push_back(std::move(parsed));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return out;
}

// The tray item of this process as a host sees it.
struct Item {
  std::string busName;
  std::string path;
};

// Plays the tray host: starts the watcher script and reads the watcher, the item and its menu over
// its own Bus connection. ok() is true only while a watcher it started owns kWatcherName.
class TrayHost {
 public:
  TrayHost() { startWatcher(); }
  ~TrayHost() { stopWatcher(); }

  bool ok() const { return ok_; }

  void startWatcher() {
    watcher_ = spawn({"/usr/bin/python3", WATCHER_SCRIPT});
    // A failed spawn gives -1 and skips the wait; otherwise the watcher gets 20 s to claim its
    // name.
    ok_ = watcher_ > 0 && waitFor([&] { return bus_.hasOwner(kWatcherName); }, 20s);
  }
  void stopWatcher() {
    stop(watcher_);
    watcher_ = -1;
    ok_ = false;
  }
  // Stopping first frees the well-known name, so the new watcher can take it and the shell sees a
  // watcher come back.
  void restartWatcher() {
    stopWatcher();
    startWatcher();
  }

  // The items registered with the current watcher, as "busname/path".
  std::vector<std::string> items() {
    // Reads the watcher's RegisteredStatusNotifierItems property; an empty list comes back when
    // the call fails.
    std::vector<std::string> out;
    GVariant* reply = bus_.call(kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", kWatcherName, "RegisteredStatusNotifierItems"));
    if (reply == nullptr) return out;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    gsize count = 0;
    // g_variant_get_strv allocates only the pointer array, whose strings belong to boxed, so the
    // strings are copied out, the array is freed with g_free, and boxed is released after.
    const gchar** names = g_variant_get_strv(boxed, &count);
    for (gsize i = 0; i < count; ++i) out.emplace_back(names[i]);
    g_free(names);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return out;
  }

  int registrations() { return static_cast<int>(items().size()); }

  // The item of this process once it has registered (and is still there).
  bool findItem(Item* item) {
    // Splits at the first slash so the path keeps it: ":1.5/item" gives ":1.5" and "/item". An
    // entry counts only if its object answers Get of the item's Id, and the first that answers is
    // taken.
    for (const std::string& entry : items()) {
      auto slash = entry.find('/');
      if (slash == std::string::npos) continue;
      Item candidate{entry.substr(0, slash), entry.substr(slash)};
      GVariant* reply = bus_.call(candidate.busName, candidate.path, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"));
      if (reply != nullptr) {
        g_variant_unref(reply);
        *item = candidate;
        return true;
      }
    }
    return false;
  }

  // Returns the property as text when it is a string or object path, and an empty string otherwise
  // or when the call fails.
  std::string property(const Item& item, const char* name) {
    GVariant* reply = bus_.call(item.busName, item.path, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (reply == nullptr) return {};
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    std::string value;
    if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(boxed, G_VARIANT_TYPE_OBJECT_PATH)) {
      value = g_variant_get_string(boxed, nullptr);
    }
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return value;
  }

  Node layout(const Item& item) {
    // The menu path is read from the item's Menu property on every call.
    std::string menuPath = property(item, "Menu");
    // GetLayout(0, -1, []) asks for the whole tree from the root, at every depth, with all
    // properties.
    GVariant* reply = bus_.call(item.busName, menuPath, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (reply == nullptr) return {};
    guint revision = 0;
    GVariant* root = nullptr;
    // Only the root node is kept; the revision number is not used.
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    Node parsed = parseNode(root);
    g_variant_unref(root);
    g_variant_unref(reply);
    return parsed;
  }

  bool click(const Item& item, int id) {
    std::string menuPath = property(item, "Menu");
    GVariant* reply = bus_.call(item.busName, menuPath, "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }

  Bus& bus() { return bus_; }

 private:
  Bus bus_;
  pid_t watcher_ = -1;
  bool ok_ = false;
};

// Depth-first search returning the first node with that label, the root included; nullptr when
// none matches.
const Node* findLabel(const Node& node, const std::string& label) {
  if (node.label == label) return &node;
  for (const Node& child : node.children) {
    if (const Node* found = findLabel(child, label)) return found;
  }
  return nullptr;
}

std::vector<std::string> labels(const Node& node) {
  std::vector<std::string> out;
  // Only direct children, with separators shown as "-", so a submenu appears as its own label.
  for (const Node& child : node.children) out.push_back(child.type == "separator" ? "-" : child.label);
  return out;
}

class DesktopShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DESKTOP();
    // Each test gets a new shell opened on the test thread, and runWith later runs its loop on
    // this same thread.
    shell_ = platform::openDesktopShell();
    ASSERT_NE(shell_, nullptr);
  }
  std::unique_ptr<platform::DesktopShell> shell_;
  Recorder events_;
};

// Both an unset and an empty DISPLAY must give nullptr. The old value is copied into a string
// first because unsetenv can invalidate the pointer getenv returned, and it is put back so later
// tests keep the private display.
TEST(DesktopShellOpen, NoDisplayGivesNoShell) {
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved != nullptr ? saved : "";
  ::unsetenv("DISPLAY");
  EXPECT_EQ(platform::openDesktopShell(), nullptr);
  ::setenv("DISPLAY", "", 1);
  EXPECT_EQ(platform::openDesktopShell(), nullptr);
  if (saved != nullptr) ::setenv("DISPLAY", keep.c_str(), 1);
}

TEST_F(DesktopShellTest, QuitBeforeRunEndsRunAtOnce) {
  bool ran = false;
  // quit() before run() must make run() return at once without running the queued task.
  shell_->post([&] { ran = true; });
  shell_->quit();
  auto start = std::chrono::steady_clock::now();
  shell_->run(events_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(ran);
}

TEST_F(DesktopShellTest, PostedTasksRunOnTheLoopThreadInOrder) {
  std::vector<int> order;
  std::atomic<bool> offLoop{false};
  auto record = [&](int n) {
    return [&, n] {
      if (std::this_thread::get_id() != events_.loopThread) offLoop = true;
      order.push_back(n);
    };
  };
  events_.loopThread = std::this_thread::get_id();
  shell_->post(record(1));  // before run: queued until it starts
  std::atomic<bool> done{false};
  runWith(*shell_, events_, [&] {
    shell_->post(record(2));
    shell_->post(record(3));
    // A task that throws must not stop the loop or the tasks after it: done is set only if the
    // loop carries on past it.
    shell_->post([&] { throw std::runtime_error("a failing task ends alone"); });
    shell_->post([&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
  });
  // The throwing task and the done task leave no entry, so order is exactly 1, 2, 3; order is
  // unguarded but written only on the loop thread and read after join.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(offLoop);
}

TEST_F(DesktopShellTest, TrayIconRegistersAndShowsTheCallersMenu) {
  TrayHost host;
  ASSERT_TRUE(host.ok());
  events_.setModel(sampleMenu());
  events_.throwOnCommand = true;  // a failing handler must not take the loop down
  runWith(*shell_, events_, [&] {
    // From a thread that is not the loop's: the call waits for the loop.
    ASSERT_TRUE(shell_->addTrayIcon(101, "ORBIXKESTRELPenwright"));
    Item item;
    // Registration goes through the watcher, so the test polls for up to 30 s.
    ASSERT_TRUE(waitFor([&] { return host.findItem(&item); }, 30s)) << "the icon never registered";
    // The icon number given to addTrayIcon shows in the icon name: 101 gives "penwright-101".
    EXPECT_EQ(host.property(item, "IconName"), "penwright-101");
    EXPECT_EQ(host.property(item, "Title"), "ORBIXKESTRELPenwright");
    std::string themePath = host.property(item, "IconThemePath");
    ASSERT_FALSE(themePath.empty());
    // The theme folder must hold one PNG for each of 101, 104 and 105, readable and writable by
    // the owner only (mode 0600).
    for (const char* file : {"/penwright-101.png", "/penwright-104.png", "/penwright-105.png"}) {
      struct stat info {};
      EXPECT_EQ(::stat((themePath + file).c_str(), &info), 0) << file;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }

    shell_->setTrayIcon(104);
    EXPECT_TRUE(waitFor([&] { return host.property(item, "IconName") == "penwright-104"; }));

    Node root;
    // Polled until all seven top-level entries are there, since the menu can appear after the item
    // registers.
    ASSERT_TRUE(waitFor([&] {
      root = host.layout(item);
      return labels(root).size() == 7;
    }));
    EXPECT_EQ(labels(root), (std::vector<std::string>{"Stop", "Restart", "Language", "System hint", "About", "-",
                                                      "Quit"}));
    const Node* language = findLabel(root, "Language");
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(labels(*language), (std::vector<std::string>{"繁體中文", "English"}));
    const Node* chinese = findLabel(root, "繁體中文");
    const Node* english = findLabel(root, "English");
    const Node* hint = findLabel(root, "System hint");
    // These pointers point into root and stay valid only until the next layout poll reassigns it.
    ASSERT_TRUE(chinese && english && hint);
    EXPECT_EQ(chinese->toggleType, "checkmark");
    EXPECT_EQ(chinese->toggleState, 1);
    EXPECT_EQ(english->toggleState, 0);
    EXPECT_EQ(hint->toggleState, 1);

    // A host's click reaches the caller with the entry's command.
    ASSERT_TRUE(host.click(item, findLabel(root, "Restart")->id));
    ASSERT_TRUE(host.click(item, english->id));
    // Both clicks are recorded even though onCommand throws each time, because the throw comes
    // after the push; Restart is 61003 and English 61008.
    EXPECT_TRUE(waitFor([&] { return events_.commandsSoFar().size() == 2; }));
    EXPECT_EQ(events_.commandsSoFar(), (std::vector<uint32_t>{61003, 61008}));

    // A new model shows after menuChanged(), checks included.
    events_.setModel({choice(61002, "Start"), submenu("Language", {choice(61007, "繁體中文", true, false),
                                                                   choice(61008, "English", true, true)}),
                      separator(), choice(40003, "Quit")});
    shell_->menuChanged();
    // Polled because the rebuilt layout reaches the bus only after the loop has handled
    // menuChanged().
    ASSERT_TRUE(waitFor([&] {
      root = host.layout(item);
      return labels(root) == std::vector<std::string>{"Start", "Language", "-", "Quit"};
    })) << "menu not rebuilt";
    ASSERT_NE(findLabel(root, "English"), nullptr);
    EXPECT_EQ(findLabel(root, "English")->toggleState, 1);
    EXPECT_EQ(findLabel(root, "繁體中文")->toggleState, 0);

    shell_->removeTrayIcon();
    // Once removed, no registered item answers Get of Id, so findItem turns false.
    EXPECT_TRUE(waitFor([&] { return !host.findItem(&item); }));
  });
  // Checked after run() returns, so it covers every report made during the scenario.
  EXPECT_FALSE(events_.offLoop);
}

TEST_F(DesktopShellTest, IconIsRestoredWhenTheWatcherComesBack) {
  TrayHost host;
  ASSERT_TRUE(host.ok());
  events_.setModel(sampleMenu());
  runWith(*shell_, events_, [&] {
    ASSERT_TRUE(shell_->addTrayIcon(101, "tip"));
    Item item;
    ASSERT_TRUE(waitFor([&] { return host.findItem(&item); }, 30s));
    // Stopping the watcher drops every registration; the pause lets the shell see the name vanish
    // before a new watcher appears.
    host.stopWatcher();
    std::this_thread::sleep_for(300ms);
    host.restartWatcher();
    ASSERT_TRUE(host.ok());
    EXPECT_TRUE(waitFor([&] { return host.registrations() >= 1; })) << "not registered with the new watcher";
    // onIconRestored must be reported exactly once, with true, after the icon registers with the
    // new watcher.
    EXPECT_TRUE(waitFor([&] { return events_.restoredSoFar() == std::vector<bool>{true}; }, 30s));
  });
  EXPECT_FALSE(events_.offLoop);
}

TEST_F(DesktopShellTest, BalloonGoesToTheNotificationServer) {
  Bus bus;
  runWith(*shell_, events_, [&] {
    // No server on the bus: false, and nothing hangs.
    EXPECT_FALSE(shell_->showBalloon("nobody listens"));
    // The mock starts only after the first call, so that call ran with no owner of the
    // notification name.
    Mock daemon("notification_daemon", "org.freedesktop.Notifications");
    ASSERT_TRUE(daemon.ok());
    EXPECT_TRUE(shell_->showBalloon("ORBIXKESTRELPenwright 已啟動"));
    // The call log is read once with no polling, so the Notify call must be logged by the time
    // showBalloon has returned true.
    auto calls = daemon.calls(bus, "/org/freedesktop/Notifications");
    bool found = false;
    for (auto& call : calls) {
      if (call.first == "Notify" && call.second.find("ORBIXKESTRELPenwright 已啟動") != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << "no Notify call with the text";
  });
}

// Top-level windows of the display with that title (_NET_WM_NAME or WM_NAME).
std::vector<Window> windowsTitled(const std::string& title) {
  // Only viewable direct children of the root are checked, through a display connection of its own
  // so it can run on the driver thread. The title is read from _NET_WM_NAME as UTF8_STRING, up to
  // 1024 32-bit units.
  std::vector<Window> found;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return found;
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                             &data) == Success &&
          data != nullptr) {
        // Comparing against the raw data works because XGetWindowProperty null-terminates what it
        // returns.
        if (title == reinterpret_cast<char*>(data)) found.push_back(children[i]);
        XFree(data);
      }
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

// Asks the window to close as a window manager's close button does.
void requestClose(Window window) {
  // Sends WM_PROTOCOLS with WM_DELETE_WINDOW straight to the window with no event mask, so it
  // reaches the client even with no window manager running; closing the display connection flushes
  // the event.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);
}

TEST_F(DesktopShellTest, MessageBoxesOpenAndCloseByCaption) {
  std::atomic<int> aboutClosed{0}, otherClosed{0};
  std::atomic<bool> offLoop{false};
  events_.loopThread = std::this_thread::get_id();
  // Close callbacks must run on the loop thread; like Recorder::note, this only raises a flag
  // checked after run().
  auto onLoop = [&] {
    if (std::this_thread::get_id() != events_.loopThread) offLoop = true;
  };
  runWith(*shell_, events_, [&] {
    // Two boxes with the same icon but different captions, so closing one by caption can be shown
    // to leave the other open.
    shell_->showMessageBox("ORBIXKESTRELPenwright Monitor", "Installed component:\nX 版本：1\n", 101, [&] {
      onLoop();
      ++aboutClosed;
    });
    shell_->showMessageBox("Other", "text", 101, [&] {
      onLoop();
      ++otherClosed;
    });
    ASSERT_TRUE(waitFor([] { return windowsTitled("ORBIXKESTRELPenwright Monitor").size() == 1; }));
    ASSERT_TRUE(waitFor([] { return windowsTitled("Other").size() == 1; }));

    // Closing by caption must run that box's callback once and unmap only that window.
    shell_->closeMessageBox("ORBIXKESTRELPenwright Monitor");
    EXPECT_TRUE(waitFor([&] { return aboutClosed.load() == 1; }));
    EXPECT_TRUE(waitFor([] { return windowsTitled("ORBIXKESTRELPenwright Monitor").empty(); }));
    EXPECT_EQ(windowsTitled("Other").size(), 1u);
    shell_->closeMessageBox("ORBIXKESTRELPenwright Monitor");  // none open: nothing happens
    shell_->closeMessageBox("no such box");

    // The user closes the other one.
    requestClose(windowsTitled("Other").at(0));
    EXPECT_TRUE(waitFor([&] { return otherClosed.load() == 1; }));
    // A short wait before quit, so a second, unwanted close callback would still show in the
    // counts checked after run().
    std::this_thread::sleep_for(200ms);
  });
  EXPECT_EQ(aboutClosed.load(), 1);
  EXPECT_EQ(otherClosed.load(), 1);
  EXPECT_FALSE(offLoop);
}

// A menu window of the display with room for entries (an empty GtkMenu is a
// few pixels high).
bool menuShown() {
  // Counts a viewable override-redirect child of the root wider than 20 and taller than 40 pixels
  // as an open menu; the size limits leave out an empty menu.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool shown = false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
          attributes.override_redirect && attributes.width > 20 && attributes.height > 40) {
        shown = true;
      }
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return shown;
}

TEST_F(DesktopShellTest, PopUpMenuShowsTheCallersMenuAtThePointer) {
  events_.setModel(sampleMenu());
  runWith(*shell_, events_, [&] {
    shell_->popUpMenu();
    EXPECT_TRUE(waitFor(menuShown)) << "no menu window with entries";
  });
  // menu() must have been asked for at least once to build the pop-up.
  EXPECT_GE(events_.menuRequests, 1);
  EXPECT_FALSE(events_.offLoop);
}

TEST_F(DesktopShellTest, PopUpMenuAskedBeforeRunWaitsForTheCallersMenu) {
  events_.setModel(sampleMenu());
  shell_->popUpMenu();  // no events yet: the menu would be empty
  // The pop-up asked for before run() must appear once run() has the events object and can ask it
  // for the menu.
  runWith(*shell_, events_, [&] { EXPECT_TRUE(waitFor(menuShown)) << "no menu window with entries"; });
  EXPECT_FALSE(events_.offLoop);
}

TEST_F(DesktopShellTest, CallsOutsideTheLoopNeitherHangNorReportOffTheLoop) {
  std::atomic<int> closed{0};
  std::thread::id closedOn;
  // Before run(): the work is done at once; the report waits for the loop.
  EXPECT_TRUE(shell_->addTrayIcon(101, "tip"));
  shell_->setTrayIcon(105);
  shell_->menuChanged();
  shell_->showMessageBox("Early", "text", 101, [&] {
    closedOn = std::this_thread::get_id();
    ++closed;
  });
  // Closed before run(): the callback must not run yet, and when it does run it must be on the
  // loop thread.
  shell_->closeMessageBox("Early");
  EXPECT_EQ(closed.load(), 0);
  runWith(*shell_, events_, [&] { EXPECT_TRUE(waitFor([&] { return closed.load() == 1; })); });
  // closedOn is written on the loop thread and read here only after run() returned and the driver
  // was joined.
  EXPECT_EQ(closedOn, events_.loopThread);

  // After run(): calls from another thread still answer.
  std::thread late([&] {
    // No loop runs any more, so each of these calls must return on its own instead of waiting for
    // the loop; join would hang otherwise.
    EXPECT_TRUE(shell_->addTrayIcon(104, "tip"));
    // No mock owns the notification name in this test, so the balloon fails.
    EXPECT_FALSE(shell_->showBalloon("no notification server"));
    shell_->menuChanged();
    shell_->popUpMenu();
    shell_->removeTrayIcon();
  });
  late.join();
  // The count stays at one: nothing done after run() ended reports another close.
  EXPECT_EQ(closed.load(), 1);
}

}  // namespace
