// The two keyboard watchers: the screenshot key (Print / Print Screen, while
// screenshots are enabled) and the hidden key sequences (while the About box
// is open). Each runs on its own thread with its own keyboard connection.
#pragma once

#include <functional>
#include <memory>

#include "PenwrightMonitor/KeySequences.h"
#include "PenwrightMonitor/LoopThread.h"
#include "platform/key_state.h"

namespace monitor {

inline constexpr uint32_t kVirtualKeyPrint = 0x2A;
inline constexpr uint32_t kVirtualKeySnapshot = 0x2C;

// Holding the key takes one picture; the next picture needs a new press.
class ScreenshotKeyWatcher {
 public:
  ScreenshotKeyWatcher(std::unique_ptr<platform::KeyboardState> keys, std::function<bool()> enabled,
                       std::function<void()> takeScreenshot);
  ~ScreenshotKeyWatcher() { end(); }
  // Nothing starts without a keyboard.
  void start();
  void end() { loop_.end(); }
  void join() { loop_.join(); }

 private:
  void run();
  std::unique_ptr<platform::KeyboardState> keys_;
  std::function<bool()> enabled_;
  std::function<void()> takeScreenshot_;
  LoopThread loop_;
};

// Scans the virtual keys 1 to 254 while the About box is open.
class KeySequenceWatcher {
 public:
  KeySequenceWatcher(std::unique_ptr<platform::KeyboardState> keys, std::function<bool()> aboutOpen,
                     KeySequences& sequences);
  ~KeySequenceWatcher() { end(); }
  void start();
  bool started() const { return loop_.started(); }
  void end() { loop_.end(); }
  void join() { loop_.join(); }

 private:
  void run();
  std::unique_ptr<platform::KeyboardState> keys_;
  std::function<bool()> aboutOpen_;
  KeySequences& sequences_;
  LoopThread loop_;
};

}  // namespace monitor
