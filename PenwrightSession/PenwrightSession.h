// The session table and the request dispatcher of the service: up to 32 caller
// sessions, each with a private copy of the adapter library, and the built-in
// functions (Echo, Close, Release, ForceRelease, the shared value store).
#pragma once

#include <cstdint>

#include "PenwrightUtil/Json.h"

// Prepares the data folder (version marker, Tempfile and its 32 session
// folders), the value store's key material and an empty table. Called once at
// service start with the copy path (data folder) and the program folder.
void startSessionManager(const char16_t* copyPath, const char16_t* executePath);

// The service's own process id, for window raising during adapter calls.
void setServiceProcessId(uint32_t pid);

// Runs one request for the caller's origin. Returns the result map (the caller
// frees it with freeJsonMap), or nullptr when an argument is missing or memory
// runs out (the connection is then closed without an answer).
PenwrightJsonMap* dispatchRequest(PenwrightJsonMap* request, const char* origin);

// Releases every open session, oldest first, then removes left-over adapter
// copies from the data folder. Part of the service's final function.
void releaseAllSessions();
