// The debug-change event: the Monitor creates and pulses it whenever debug mode
// changes; the service and the Worker's watchdog keep it open and wait on it.
#pragma once

#include "platform/named_event.h"

// Opens "ORBIXKESTRELPenwright_DEBUG_MODE" and keeps the handle for the process.
// False when the handle is already held or the event does not exist.
bool openDebugModeEvent();

// The kept event, or nullptr before a successful openDebugModeEvent.
platform::NamedEvent* debugModeEvent();
