// Raising of windows that open during an adapter call: the signing component's
// dialogs (certificate choice, PIN entry) would otherwise open behind the
// browser, since the service has no window of its own. Windows present when
// the call starts are left alone; each new one is made top-most once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/top_windows.h"

// Takes a snapshot of the top-level windows (of processId and its descendant
// processes, such as the component's dialog helpers, or of every process when
// allProcesses) and starts the thread that raises every window
// that appears afterwards, looking every 300 ms. One adapter call at a time
// uses the facility: a second start waits until the first one has stopped.
void startTopWindowRaising(uint32_t processId, bool allProcesses);

// Ends the raising thread and forgets the windows seen. Does nothing when not
// started.
void stopTopWindowRaising();

// Start and stop around one scope.
class TopWindowRaising {
 public:
  TopWindowRaising(uint32_t processId, bool allProcesses) { startTopWindowRaising(processId, allProcesses); }
  ~TopWindowRaising() { stopTopWindowRaising(); }
  TopWindowRaising(const TopWindowRaising&) = delete;
  TopWindowRaising& operator=(const TopWindowRaising&) = delete;
};

// Where the facility gets its desktop from (platform::openTopWindows unless a
// test gives another source; an empty function restores it).
void setTopWindowSource(std::function<std::unique_ptr<platform::TopWindows>()> source);

// Capacity of the window list; it starts at 256 and keeps any growth.
size_t topWindowListCapacity();
