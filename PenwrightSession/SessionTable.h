// The session table seen from the dispatcher: 32 slots, each a caller's
// private copy of the adapter library, with age stamps for eviction.
//
// Every function taking a SessionTableLock runs with the table lock held by
// the caller; the lock may be let go for a while inside (while a release
// waits for a running adapter call on that slot to end).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "PenwrightSession/AdapterCall.h"
#include "PenwrightUtil/Json.h"

inline constexpr int kSessionSlotCount = 32;
inline constexpr const char* kServerVersion = "1.0.23.1214";

using SessionTableLock = std::unique_lock<std::mutex>;
SessionTableLock lockSessionTable();

// Index of the open session with exactly this id, or -1. Slots on their way
// out do not count.
int findSession(const SessionTableLock& lock, const std::string& sessionId);

// Opens a session for sessionId from the request's adapter location and
// version demands. Returns the slot index, or -1 on failure; then *result is
// either unchanged (no result code) or replaced by a fresh map holding only
// the code (nullptr when even that could not be made).
int openSession(SessionTableLock& lock, const PenwrightJsonMap* request, const std::string& sessionId,
                PenwrightJsonMap** result);

// Releases the slot (waiting for adapter calls running on it to end), logging
// "Release session index: " first and freeing its age stamp.
void evictSession(SessionTableLock& lock, int index);

// The open session with the smallest age stamp, or -1.
int oldestSession(const SessionTableLock& lock);

// Per-slot data the dispatcher reads and sets.
bool sessionBrowserMode(const SessionTableLock& lock, int index);
void setSessionBrowserMode(const SessionTableLock& lock, int index, bool on);
std::optional<std::string> sessionAdapterVersion(const SessionTableLock& lock, int index);
std::optional<std::string> sessionInstallerVersion(const SessionTableLock& lock, int index);

// Marks one call into the slot's library as running: the slot is not released
// until endSessionCall. Returns the entry points to call.
AdapterEntryPoints beginSessionCall(const SessionTableLock& lock, int index);
// Takes the table lock itself.
void endSessionCall(int index);
// The lock that keeps calls into the slot's library from overlapping; taken
// after the table lock is let go.
std::mutex* sessionCallMutex(const SessionTableLock& lock, int index);

// Source of new session ids (newSessionId unless a test sets another; an
// empty function restores it).
void setSessionIdGenerator(std::function<std::string()> generator);
std::string drawSessionId();
