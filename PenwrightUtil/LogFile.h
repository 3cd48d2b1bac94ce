// The log writer's file side: the date- and rotation-based file name, the line
// layout, and appending one line under the machine-wide log lock. Used by the
// log facility (Log.h); callers elsewhere log through Log.h only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_time.h"

// Longest log file name and base path, in bytes.
inline constexpr size_t kLogNameLimit = 127;

// text cut to at most maxBytes bytes, never inside a UTF-8 character.
std::string cutUtf8(std::string_view text, size_t maxBytes);

// The file for a line written at when: the base path with "_YYYYMMDD" and, when
// rotationIndex is above 0, "_N" put before the extension of the file name (or
// after the name when it has none). Cut to kLogNameLimit bytes.
std::string logFileName(const std::string& basePath, const platform::LocalTime& when,
                        int32_t rotationIndex);

// The seven-character tag of a level: "" for 0 (and below), "[FATAL]" ... "[DEBUG]";
// levels above 5 are tagged "[DEBUG]".
const char* logLevelTag(int32_t level);

// "YYYY-MM-DD hh:mm:ss.mmm <tag> [ppppp-ttttt] ": everything before the message.
std::string logLineHead(const platform::LocalTime& when, int32_t level, uint32_t processId,
                        uint32_t threadId);

// Appends one line (head, message, line feed) to the current file of basePath
// while holding the machine-wide log lock (without it when it cannot be had).
// With maxSize above 0, *rotationIndex first moves past every file larger than
// maxSize. A file that cannot be opened drops the line.
void appendLogLine(const std::string& basePath, int32_t maxSize, int32_t* rotationIndex,
                   int32_t level, std::string_view message);
