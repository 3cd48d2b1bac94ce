// The desktop shell when there is no display: no icon, menu or boxes to show,
// but the loop, the posted tasks and the Monitor's requests all work, so the
// Monitor still keeps the service alive and logs what it would have shown.
// Tests drive the Monitor through it and read back what it was asked to show.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_shell.h"

namespace monitor {

struct HeadlessOptions {
  // Without a user to close it, a message box is closed at once after it was
  // logged; tests keep it open and close it themselves.
  bool keepMessageBoxesOpen = false;
};

class HeadlessShell : public platform::DesktopShell {
 public:
  explicit HeadlessShell(HeadlessOptions options = {});

  void run(platform::DesktopShellEvents& events) override;
  void quit() override;
  void post(std::function<void()> task) override;

  bool addTrayIcon(int iconId, const std::string& tip) override;
  void setTrayIcon(int iconId) override;
  void removeTrayIcon() override;
  void menuChanged() override;
  void popUpMenu() override;
  bool showBalloon(const std::string& text) override;
  void showMessageBox(const std::string& caption, const std::string& text, int iconId,
                      std::function<void()> onClosed) override;
  void closeMessageBox(const std::string& caption) override;

  // What was shown, for tests.
  struct MessageBox {
    std::string caption;
    std::string text;
    int iconId = 0;
  };
  std::vector<std::string> balloons() const;
  std::vector<MessageBox> messageBoxes() const;
  bool messageBoxOpen(const std::string& caption) const;
  // 0 when no icon is there.
  int trayIcon() const;
  int menuChanges() const;
  bool running() const;

 private:
  struct OpenBox {
    std::string caption;
    std::function<void()> onClosed;
  };

  HeadlessOptions options_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  bool running_ = false;
  int icon_ = 0;
  int menuChanges_ = 0;
  std::vector<std::string> balloons_;
  std::vector<MessageBox> boxes_;
  std::vector<OpenBox> open_;
};

}  // namespace monitor
