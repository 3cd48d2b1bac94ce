// The Worker's retry rule for locks and removals that may succeed a moment later.
#pragma once

#include <cstdint>
#include <functional>

namespace worker {

// Calls attempt up to tries times, pausing pauseMs between two calls (not
// after the last). True as soon as one call succeeds.
bool tryRepeatedly(int tries, uint32_t pauseMs, const std::function<bool()>& attempt);

}  // namespace worker
