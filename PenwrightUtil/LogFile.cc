// Naming, rotation and the layout of one log line. The file is opened and closed
// for every line so that several processes can share and rotate it with nothing
// but the log lock between them.
#include "PenwrightUtil/LogFile.h"

#include <climits>
#include <cstdio>
#include <memory>

#include "platform/files.h"
#include "platform/named_lock.h"
#include "platform/process.h"

std::string cutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t end = maxBytes;
  // text[end] is the first byte dropped; a continuation byte there means the
  // character began earlier and goes as a whole.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string logFileName(const std::string& basePath, const platform::LocalTime& when,
                        int32_t rotationIndex) {
  char suffix[64];
  if (rotationIndex > 0) {
    std::snprintf(suffix, sizeof suffix, "_%04d%02d%02d_%d", when.year, when.month, when.day,
                  static_cast<int>(rotationIndex));
  } else {
    std::snprintf(suffix, sizeof suffix, "_%04d%02d%02d", when.year, when.month, when.day);
  }
  // Only a dot in the file name itself starts an extension: a dot in a folder
  // name ("/home/u/.cache/trace") must not move the date into the folder part.
  size_t slash = basePath.rfind('/');
  size_t dot = basePath.rfind('.');
  std::string name;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    name.reserve(basePath.size() + sizeof suffix);
    name.append(basePath, 0, dot).append(suffix).append(basePath, dot, std::string::npos);
  } else {
    name = basePath + suffix;
  }
  return cutUtf8(name, kLogNameLimit);
}

const char* logLevelTag(int32_t level) {
  switch (level) {
    case 1: return "[FATAL]";
    case 2: return "[ERROR]";
    case 3: return "[WARN ]";
    case 4: return "[INFO ]";
    default: return level >= 5 ? "[DEBUG]" : "";
  }
}

std::string logLineHead(const platform::LocalTime& when, int32_t level, uint32_t processId,
                        uint32_t threadId) {
  char head[128];
  int n = std::snprintf(head, sizeof head, "%d-%02d-%02d %02d:%02d:%02d.%03lu %s [%05lu-%05lu] ",
                        when.year, when.month, when.day, when.hour, when.minute, when.second,
                        static_cast<unsigned long>(when.millisecond), logLevelTag(level),
                        static_cast<unsigned long>(processId % 100000),
                        static_cast<unsigned long>(threadId % 100000));
  if (n < 0) return {};
  return std::string(head, static_cast<size_t>(n) < sizeof head ? static_cast<size_t>(n) : sizeof head - 1);
}

void appendLogLine(const std::string& basePath, int32_t maxSize, int32_t* rotationIndex,
                   int32_t level, std::string_view message) {
  // Naming, the rotation decision and the write happen under one lock, so one
  // writer at a time decides and no two lines interleave.
  std::unique_ptr<platform::NamedLock> lock = platform::acquireLogLock();

  platform::LocalTime now = platform::localTimeNow().value_or(platform::LocalTime{});
  std::string name = logFileName(basePath, now, *rotationIndex);
  if (maxSize > 0) {
    while (platform::fileSize(name) > maxSize && *rotationIndex < INT32_MAX) {
      std::string next = logFileName(basePath, now, *rotationIndex + 1);
      // A base path so long that the index is cut off the name cannot rotate:
      // keep writing to the one name rather than counting for ever.
      if (next == name) break;
      ++*rotationIndex;
      name = std::move(next);
    }
  }

  std::string line = logLineHead(now, level, platform::currentProcessId(), platform::currentThreadId());
  line.append(message).push_back('\n');
  platform::appendFile(name, line);
}
