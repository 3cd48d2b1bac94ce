// Hidden receiver windows and the messages sent to them.
//
// A "window" of class C is a listening Unix stream socket
// <user temp>/windows/C in a 0700 folder. Finding the window is connecting to
// it; a socket file nobody listens on is stale and is replaced by the next
// receiver. Each connection carries one frame (message number, two words, the
// data bytes); the receiver answers with one byte after its procedure has
// returned, so a send is synchronous. A peer of another user (SO_PEERCRED) is
// dropped unanswered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Message numbers the suite uses.
inline constexpr uint32_t kWmCopyData = 0x004A;
inline constexpr uint32_t kWmWtsSessionChange = 0x02B1;

struct WindowMessage {
  uint32_t number = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  std::string data;  // the copy-data bytes (kWmCopyData), empty otherwise
};

using WindowProcedure = std::function<void(const WindowMessage&)>;

class MessageWindow {
 public:
  // The receiver for className (one path component, at most 100 bytes).
  // nullptr when a live receiver of that class exists already, or when the
  // socket cannot be made.
  static std::unique_ptr<MessageWindow> create(const std::string& className);
  ~MessageWindow();  // closes the socket and removes its file
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Waits at most timeoutMs for one message (from a sender, or queued with
  // postLocal), runs procedure with it on the calling thread and then answers
  // the sender. False when nothing came in time.
  bool pumpOne(const WindowProcedure& procedure, uint32_t timeoutMs);

  // Queues a message for the next pumpOne from any thread of this process
  // (used to deliver session notifications on the receiver's own thread).
  void postLocal(const WindowMessage& message);

 private:
  struct Impl;
  explicit MessageWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// True when a live receiver of className exists (FindWindow).
bool windowExists(const std::string& className);

// Sends a kWmCopyData message with data and waits until the receiver's
// procedure has returned (at most timeoutMs). False when there is no such
// window, the peer closed without answering, or the time ran out.
bool sendCopyData(const std::string& className, const std::string& data, uint32_t timeoutMs = 30000);

// Sends any message and returns once the receiver has taken it (the receiver
// answers at once, before running its procedure).
bool postWindowMessage(const std::string& className, uint32_t number, uint64_t wParam, int64_t lParam);

}  // namespace platform
