// What one loaded copy of the adapter keeps between calls. The service loads a
// private copy of the library file per session, so these globals are that
// session's; calls into one copy never overlap.
#pragma once

#include <cstdint>

#include "KestrelComponent/KestrelInterface.h"
#include "PenwrightUtil/Adapter.h"

namespace adapter {

inline constexpr const char* kProgramTag = "ORBIXQXKESTRELATLAdapter";
inline constexpr const char* kAdapterVersion = "1,1,22,718";
// The unit named in this library's "Parameter ... is null at" and memory lines.
inline constexpr const char* kUnit = "AdapterProject";

struct AdapterState {
  IKestrelComponent* component = nullptr;
  bool initialised = false;
  bool logStarted = false;
  AdapterFunctionTable* table = nullptr;          // sorted by name once initialised
  AdapterFunction* componentFunctions = nullptr;  // registration order: position = function index
  uint32_t componentFunctionCount = 0;
};

AdapterState& adapterState();

// "Adatper compile date: " and "Adatper compile time: " lines (the spelling
// pages and log readers know).
void logBuildStamp();

}  // namespace adapter
