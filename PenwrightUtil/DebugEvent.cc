/*
 * Keeps at most one process-wide handle to the debug-mode named event, guarded by a mutex. Once
 * opened it is never released, and a failed or throwing open leaves none kept.
 */
#include "PenwrightUtil/DebugEvent.h"

#include <memory>
#include <mutex>

namespace {

std::mutex eventLock;
std::unique_ptr<platform::NamedEvent> keptEvent;

}  // namespace

bool openDebugModeEvent() {
  std::lock_guard<std::mutex> lock(eventLock);
  if (keptEvent) return false;
  try {
    keptEvent = platform::openNamedEvent("ORBIXKESTRELPenwright_DEBUG_MODE");
  } catch (const std::exception&) {
    keptEvent.reset();
  }
  return keptEvent != nullptr;
}

platform::NamedEvent* debugModeEvent() {
  std::lock_guard<std::mutex> lock(eventLock);
  return keptEvent.get();
}
