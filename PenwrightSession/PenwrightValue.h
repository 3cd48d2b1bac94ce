// The shared value store: up to 16 small values that one page leaves under a
// channel name for pages of the origins it names, kept encrypted in memory
// for a limited (sliding) time and never written anywhere.
#pragma once

#include <cstdint>

#include "PenwrightUtil/SecureText.h"

inline constexpr int kValueSlotCount = 16;

// Result codes of storePenwrightValue.
inline constexpr int32_t kValueStored = 0;
inline constexpr int32_t kValueMissingArgument = 61005;
inline constexpr int32_t kValueStoreFull = 61019;

// Draws this run's key and IV from the system random source, installs them
// for the value encryption and clears every slot. False when the random
// source failed (values then cannot be stored).
bool startPenwrightValueStore();

// Stores value under channel (letter case ignored: the same channel in other
// case overwrites) for the origins of domainList, for lifetimeMinutes (0 = no
// expiry). 0, 61005 (missing argument, negative lifetime) or 61019 (full).
int32_t storePenwrightValue(const char* channel, const char* domainList, int32_t lifetimeMinutes,
                            const char* value);

// The value of channel for a caller from origin, restarting its lifetime. An
// empty text when there is no such channel, the origin is not allowed or the
// value expired; absent when the text cannot be made.
SecureText readPenwrightValue(const char* channel, const char* origin);

// Releases the slot's channel, domain list and value.
void clearPenwrightValueSlot(int index);

// The clock the store reads, in seconds since 1970. nullptr restores the
// system clock (tests move time without sleeping).
using ValueClock = int64_t (*)();
void setPenwrightValueClock(ValueClock clock);
