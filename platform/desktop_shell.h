// The desktop side of a tray program: the notification-area icon with its
// menu, balloons, a message box, and the event loop that delivers the user's
// choices (the stand-ins for Shell_NotifyIcon, TrackPopupMenu, MessageBox and
// the window message loop). Callers see only this interface; the toolkit
// stays in the implementation, and a headless implementation lets the logic
// run and be tested without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One entry of the tray menu. Texts are UTF-8.
struct MenuEntry {
  enum class Kind { kItem, kSeparator, kSubmenu };
  Kind kind = Kind::kItem;
  uint32_t command = 0;  // reported through onCommand when chosen (kItem)
  std::string text;
  bool checkable = false;
  bool checked = false;
  std::vector<MenuEntry> children;  // kSubmenu
};

// What the shell reports. Every call comes on the thread that runs run().
class DesktopShellEvents {
 public:
  virtual ~DesktopShellEvents() = default;
  // The user chose a menu entry.
  virtual void onCommand(uint32_t command) = 0;
  // The menu as it should look now; asked whenever the shell needs it (before
  // showing it, and after menuChanged()).
  virtual std::vector<MenuEntry> menu() = 0;
  // The user activated the icon itself (double click, or the tray host's
  // primary action).
  virtual void onActivate() = 0;
  // The tray host went away and came back; ok tells whether the icon could
  // be registered again.
  virtual void onIconRestored(bool ok) = 0;
};

// Every method may be called from any thread unless it says otherwise; the
// implementation hands the work to its loop thread.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Runs the event loop on the calling thread until quit().
  virtual void run(DesktopShellEvents& events) = 0;
  // Ends run(); also when called before run() starts (run then returns at once).
  virtual void quit() = 0;
  // Runs task on the loop thread (after run() started; queued until then).
  virtual void post(std::function<void()> task) = 0;

  // The tray icon: iconId is one of the program's icon resources (101 at
  // start, 104 while the service runs, 105 while it is stopped); tip is the
  // hover text. addTrayIcon is false when the icon cannot be added.
  virtual bool addTrayIcon(int iconId, const std::string& tip) = 0;
  virtual void setTrayIcon(int iconId) = 0;
  virtual void removeTrayIcon() = 0;
  // The menu model changed (language, service state, debug mode): the shell
  // asks events.menu() again where its tray host shows the menu itself.
  virtual void menuChanged() = 0;
  // Shows the menu at the pointer, where the desktop lets a program do so.
  virtual void popUpMenu() = 0;

  // A balloon notification without title or icon. False when none could be shown.
  virtual bool showBalloon(const std::string& text) = 0;

  // A message box with caption, text and icon, not blocking the caller;
  // onClosed runs on the loop thread once it is closed (by the user or by
  // closeMessageBox). One box per caption at a time is the caller's rule.
  virtual void showMessageBox(const std::string& caption, const std::string& text, int iconId,
                              std::function<void()> onClosed) = 0;
  // Closes the open message box with that caption, if any.
  virtual void closeMessageBox(const std::string& caption) = 0;
};

// The desktop of $DISPLAY (GTK 3: a StatusNotifierItem through
// libayatana-appindicator3, libnotify balloons, GTK message dialogs); nullptr
// when there is no display or it cannot be opened.
std::unique_ptr<DesktopShell> openDesktopShell();

}  // namespace platform
