// The two entry points every adapter library exports, as the service binds
// them by name. Results are malloc'd NUL-terminated texts the caller frees
// (after wiping them: they may carry signed data or secrets).
#pragma once

#include "PenwrightUtil/Json.h"

extern "C" {
// requestText: the request's JSON text. Never returns null unless even an empty
// text cannot be allocated.
typedef char* (*CallMethodFn)(const char* requestText);
// map: the caller's request map (read-only); functionName: the function to run.
typedef char* (*CallJsonMapMethodFn)(const PenwrightJsonMap* map, const char* functionName);
}

inline constexpr const char* kCallMethodName = "callMethod";
inline constexpr const char* kCallJsonMapMethodName = "callJsonMapMethod";
