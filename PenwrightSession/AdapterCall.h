// Calls into a session's adapter library: the maps the service builds for its
// own calls, the choice of entry point, and the disposal of answers.
#pragma once

#include "PenwrightUtil/AdapterEntry.h"
#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/SecureText.h"

// The two entry points of one loaded library (either may be missing).
struct AdapterEntryPoints {
  CallJsonMapMethodFn map = nullptr;
  CallMethodFn text = nullptr;
  bool bound() const { return map != nullptr || text != nullptr; }
};

// Function names and indexes of the service's own adapter calls.
inline constexpr const char* kVersionFunction = "Penwright_GetVersion";
inline constexpr const char* kVersionFunctionIndex = "-1";
inline constexpr const char* kReleaseFunction = "Penwright_Release";
inline constexpr const char* kReleaseFunctionIndex = "-3";

// A map for a call the service makes itself: "functionname", "AdapterJsonKeyCheck"
// "true" and "PenwrightFunctionIndex". nullptr when memory runs out.
PenwrightJsonMap* buildAdapterCallMap(const char* functionName, const char* functionIndex);

// Calls the map entry point with map and functionName when it is bound, else
// the text entry point with the map's JSON text (its source, or the map written
// out when it has none). The adapter's answer, or nullptr when it gave none or
// nothing is bound. Exceptions from the adapter end here.
char* callAdapter(const AdapterEntryPoints& entry, const PenwrightJsonMap* map, const char* functionName);

// Wipes an answer (it may carry signed data or secrets) and frees it.
void freeAdapterAnswer(char* answer);

// The map's entries as a flat JSON object of texts.
SecureText jsonTextOfMap(const PenwrightJsonMap* map);
