// The desktop session's lock, unlock, connect and disconnect notifications.
//
// Read from logind on the system bus through sd-bus: the session's Lock and
// Unlock signals and changes of its Active property, turned into the session
// change codes 7 (lock), 8 (unlock), 1 (connect: became active) and 2
// (disconnect: became inactive). The session is the one named by
// XDG_SESSION_ID, else the one of this process (GetSessionByPID), else
// logind's "auto" session. DBUS_SYSTEM_BUS_ADDRESS is honoured, so tests run
// their own bus with a mock logind.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class SessionEvents {
 public:
  // Starts a thread that calls onEvent(code) for every notification. nullptr
  // when there is no system bus or no session: the program runs without them.
  static std::unique_ptr<SessionEvents> start(std::function<void(int code)> onEvent);
  ~SessionEvents();  // stops and joins the thread
  SessionEvents(const SessionEvents&) = delete;
  SessionEvents& operator=(const SessionEvents&) = delete;

 private:
  struct Impl;
  explicit SessionEvents(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
