// Feeds the desktop session's notifications (platform/session_events.h) to
// the message channel's window receiver. Header-only on purpose: the utility
// library is also linked into the adapter, which must not depend on the
// system bus library. A program that includes this links
// penwright_session_events and calls attachSessionNotifications() before
// startMessageReceivers.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "PenwrightUtil/MessageChannel.h"
#include "platform/session_events.h"

namespace session_notifications {

class PlatformFeed : public SessionEventFeed {
 public:
  explicit PlatformFeed(std::unique_ptr<platform::SessionEvents> events) : events_(std::move(events)) {}

 private:
  std::unique_ptr<platform::SessionEvents> events_;
};

inline std::unique_ptr<SessionEventFeed> start(std::function<void(int code)> deliver) {
  std::unique_ptr<platform::SessionEvents> events = platform::SessionEvents::start(std::move(deliver));
  if (!events) return nullptr;
  return std::make_unique<PlatformFeed>(std::move(events));
}

}  // namespace session_notifications

inline void attachSessionNotifications() { setSessionEventStarter(session_notifications::start); }
