/*
 * Runs a task loop without a display. post, quit and the closing of message boxes hand work to the
 * thread inside run through one mutex and condition variable. The tray, menu, balloon and box
 * calls only record what was asked, and the accessors return copies under the same lock for tests.
 * Closing callbacks are always posted, never called directly, so they run on the loop thread.
 */
#include "PenwrightMonitor/HeadlessShell.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "PenwrightUtil/Log.h"

namespace monitor {

HeadlessShell::HeadlessShell(HeadlessOptions options) : options_(options) {}

void HeadlessShell::run(platform::DesktopShellEvents&) {
  std::unique_lock<std::mutex> guard(lock_);
  running_ = true;
  for (;;) {
    // The thread wakes only for a quit or a queued task, which also covers spurious wake-ups.
    wake_.wait(guard, [this] { return quit_ || !tasks_.empty(); });
    if (tasks_.empty()) break;  // quit, and nothing left to run
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    // The task runs without the lock, so it can post, quit or show boxes itself without deadlock.
    guard.unlock();
    try {
      task();
    } catch (const std::exception& error) {
      logError("Shell task failed: ", error.what());
    } catch (...) {
      logError("Shell task failed: ", "unknown exception");
    }
    guard.lock();
    // Once quit is set, the loop ends after the task in hand, and tasks still queued are not run.
    if (quit_) break;
  }
  running_ = false;
}

void HeadlessShell::quit() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  }
  wake_.notify_all();
}

void HeadlessShell::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

bool HeadlessShell::addTrayIcon(int iconId, const std::string&) {
  std::lock_guard<std::mutex> guard(lock_);
  icon_ = iconId;
  return true;
}

void HeadlessShell::setTrayIcon(int iconId) {
  std::lock_guard<std::mutex> guard(lock_);
  // The icon changes only while one is present, so a change after removeTrayIcon does not bring it
  // back.
  if (icon_ != 0) icon_ = iconId;
}

void HeadlessShell::removeTrayIcon() {
  std::lock_guard<std::mutex> guard(lock_);
  icon_ = 0;
}

void HeadlessShell::menuChanged() {
  std::lock_guard<std::mutex> guard(lock_);
  ++menuChanges_;
}

void HeadlessShell::popUpMenu() {}

bool HeadlessShell::showBalloon(const std::string& text) {
  logNormal("[Headless] Balloon: ", text.c_str());
  std::lock_guard<std::mutex> guard(lock_);
  balloons_.push_back(text);
  // The balloon is logged and recorded, and false is always returned.
  return false;
}

void HeadlessShell::showMessageBox(const std::string& caption, const std::string& text, int iconId,
                                   std::function<void()> onClosed) {
  logNormal("[Headless] Message box: ", caption.c_str());
  {
    std::lock_guard<std::mutex> guard(lock_);
    boxes_.push_back({caption, text, iconId});
    if (options_.keepMessageBoxesOpen) {
      open_.push_back({caption, std::move(onClosed)});
      return;
    }
  }
  // Without keepMessageBoxesOpen the box counts as closed at once, and its callback is queued for
  // the loop.
  if (onClosed) post(std::move(onClosed));
}

void HeadlessShell::closeMessageBox(const std::string& caption) {
  std::function<void()> onClosed;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the first open box with this caption is closed; an unknown caption does nothing.
    auto box = std::find_if(open_.begin(), open_.end(), [&](const OpenBox& b) { return b.caption == caption; });
    if (box == open_.end()) return;
    onClosed = std::move(box->onClosed);
    open_.erase(box);
  }
  // The callback is posted after the lock is released, since post takes the same lock.
  if (onClosed) post(std::move(onClosed));
}

std::vector<std::string> HeadlessShell::balloons() const {
  std::lock_guard<std::mutex> guard(lock_);
  return balloons_;
}

std::vector<HeadlessShell::MessageBox> HeadlessShell::messageBoxes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return boxes_;
}

bool HeadlessShell::messageBoxOpen(const std::string& caption) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::any_of(open_.begin(), open_.end(), [&](const OpenBox& b) { return b.caption == caption; });
}

int HeadlessShell::trayIcon() const {
  std::lock_guard<std::mutex> guard(lock_);
  return icon_;
}

int HeadlessShell::menuChanges() const {
  std::lock_guard<std::mutex> guard(lock_);
  return menuChanges_;
}

bool HeadlessShell::running() const {
  std::lock_guard<std::mutex> guard(lock_);
  return running_;
}

}  // namespace monitor
