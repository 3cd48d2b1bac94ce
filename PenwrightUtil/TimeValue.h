// The time value that control messages carry, and a readable local time text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/local_time.h"

// Seconds-based time value of the current local time; 0 when it cannot be read.
// The month is not part of it: the value grows within a month and falls back on
// the first. Sender and receiver compute it the same way and compare.
uint64_t computeTimeValue();

// The same value for a given local time (year counted in full, e.g. 2024).
uint64_t computeTimeValueAt(const platform::LocalTime& time);

// computeTimeValue in "%llx" form.
std::string makeTimeValue();

// Local time as "%d-%02d-%02d %02d-%02d-%02d", or "Unknow time".
std::string makeTimeText();
