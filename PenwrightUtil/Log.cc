// The process-wide log facility: finding and reading the ini file, the level
// test, and the wrappers every unit reports through. No exception leaves here:
// logging must never be the reason a caller fails.
#include "PenwrightUtil/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "PenwrightUtil/IniFile.h"
#include "PenwrightUtil/LogFile.h"
#include "PenwrightUtil/Text.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace {

constexpr const char* kIniName = "ORBIXKESTRELPenwright.ini";
constexpr const char* kIniSection = "ORBIXKESTRELPenwright";
constexpr const char* kDefaultLogName = "QXLog.log";
constexpr const char* kUnit = "Tool";
constexpr size_t kPrefixLimit = 63;
// Buffer sizes of the three keys, including the terminating NUL.
constexpr size_t kLogFileBuffer = 128;
constexpr size_t kMaxSizeBuffer = 64;
constexpr size_t kLevelBuffer = 16;

struct LogState {
  // setLog, logInit and logOff run one at a time.
  std::mutex configMutex;
  // Guards the file settings and the rotation index, and is held while a line
  // is written, so the threads of this process also take turns.
  std::mutex writeMutex;
  std::string basePath;
  int32_t maxSize = 0;
  int32_t rotationIndex = 0;
  // Read without a lock by the level test of every logWrite.
  std::atomic<int32_t> level{0};
  std::atomic<bool> initialised{false};
  // A fixed array, so that the memory-failure report needs no allocation.
  std::mutex prefixMutex;
  char prefix[kPrefixLimit + 1] = {};
  // On while the wrappers write.
  std::atomic<bool> on{false};
};

// Never destroyed by the programs: other threads may still log while the
// process ends. A library that is unloaded releases it (logReleaseState).
LogState*& statePointer() {
  static LogState* s = new LogState();
  return s;
}

LogState& state() { return *statePointer(); }

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Leading decimal number like atoi, but clamped to 32 bits instead of overflowing.
int32_t decimalValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// A bare name is looked for in the settings folders; anything with a folder part
// is taken as it is.
bool isBareName(std::string_view path) { return path.find_first_of("/\\") == std::string_view::npos; }

// Another user's file (or one anybody may change) does not count: it could
// point our log at a file of their choice.
bool iniIsPresent(const std::string& path) {
  return platform::fileExists(path) && platform::isTrustedSettingsFile(path);
}

void copyPrefix(char (&out)[kPrefixLimit + 1]) {
  LogState& s = state();
  std::lock_guard lock(s.prefixMutex);
  std::memcpy(out, s.prefix, sizeof out);
}

// "[prefix][levelText] message" followed by argument, at level 5, while on.
void writeWrapped(const char* levelText, const char* message, const char* argument) {
  if (!state().on.load(std::memory_order_acquire)) return;
  char prefix[kPrefixLimit + 1];
  copyPrefix(prefix);
  std::string text;
  text.append("[").append(prefix).append("][").append(levelText).append("] ");
  text.append(message != nullptr ? message : "");
  logWrite(LOG_LEVEL_DEBUG, "%s%s", text.c_str(), argument != nullptr ? argument : "");
}

// The number wrappers' argument: the number in decimal.
void writeWrappedNumber(const char* levelText, const char* message, int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(number));
  writeWrapped(levelText, message, text);
}

// The Tool unit's memory-failure line, formed without the heap.
void reportToolMemoryFail(int line) noexcept {
  if (!state().on.load(std::memory_order_acquire)) return;
  try {
    char prefix[kPrefixLimit + 1];
    copyPrefix(prefix);
    logWrite(LOG_LEVEL_DEBUG, "[%s][Error] Memory allocation fail at file: %s:%d", prefix, kUnit, line);
  } catch (...) {
    // Nothing left to report with.
  }
}

template <typename Body>
void guarded(int line, Body&& body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    reportToolMemoryFail(line);
  } catch (...) {
    // A log line is never worth a failure of its caller.
  }
}

// logInit with configMutex held.
int initLocked(const char* iniPath) {
  LogState& s = state();
  if (s.initialised.load(std::memory_order_acquire)) return -1;

  std::string path = iniPath != nullptr ? iniPath : "";
  std::string logFile;
  int logFileResult = INI_CANNOT_OPEN;
  if (isBareName(path)) {
    std::vector<std::string> candidates;
    candidates.push_back(joinPath(platform::windowsDirectory(), path));
    if (auto home = platform::homeDirectory()) candidates.push_back(joinPath(*home, path));
    if (auto homeTmp = platform::homeTmpDirectory()) candidates.push_back(joinPath(*homeTmp, path));
    for (const std::string& candidate : candidates) {
      path = candidate;
      logFileResult = readIniValue(path, kIniSection, "Log File", kLogFileBuffer, &logFile);
      if (logFileResult == INI_OK) break;
    }
  } else {
    logFileResult = readIniValue(path, kIniSection, "Log File", kLogFileBuffer, &logFile);
  }

  // An empty "Log File" would put date-named files into whatever folder the
  // program runs in; it means the default like a missing one.
  std::string basePath;
  if (logFileResult == INI_OK && !logFile.empty()) {
    basePath = cutUtf8(logFile, kLogNameLimit);
  } else if (auto temp = platform::userTempDirectory()) {
    basePath = cutUtf8(joinPath(*temp, kDefaultLogName), kLogNameLimit);
  }

  std::string text;
  int32_t maxSize = 0;
  if (readIniValue(path, kIniSection, "Log MaxSize", kMaxSizeBuffer, &text) == INI_OK) {
    maxSize = decimalValue(text);
  }
  {
    std::lock_guard lock(s.writeMutex);
    s.basePath = std::move(basePath);
    s.maxSize = maxSize;
  }

  int result = readIniValue(path, kIniSection, "Log Level", kLevelBuffer, &text);
  if (result != INI_OK) {
    s.level.store(0, std::memory_order_release);
    return result;
  }
  int32_t level = decimalValue(text);
  s.level.store(level, std::memory_order_release);
  s.initialised.store(true, std::memory_order_release);
  logWrite(level, "Log Enable '%s'", path.c_str());
  return 0;
}

}  // namespace

bool setLog(const char* prefix) {
  LogState& s = state();
  if (s.on.load(std::memory_order_acquire)) return true;
  if (prefix == nullptr) {
    logErrorNumber("Parameter inputPrefixName is null at Tool:", __LINE__);
    return s.on.load(std::memory_order_acquire);
  }
  try {
    std::lock_guard config(s.configMutex);
    if (s.on.load(std::memory_order_acquire)) return true;  // another thread was first
    std::string cut = cutUtf8(prefix, kPrefixLimit);
    {
      std::lock_guard lock(s.prefixMutex);
      std::memcpy(s.prefix, cut.c_str(), cut.size() + 1);
    }
    std::string ini = findLogIni();
    int result = initLocked(ini.c_str());
    logWrite(LOG_LEVEL_DEBUG, "%s %d %s Compile Time : %s %s", kUnit, __LINE__, "setLog", __DATE__,
             __TIME__);
    bool on = result == 0;
    s.on.exchange(on, std::memory_order_acq_rel);
    if (on) logNormal("Log state: ", "Enable");
    return on;
  } catch (const std::bad_alloc&) {
    reportToolMemoryFail(__LINE__);
  } catch (...) {
    // Logging stays as it was.
  }
  return s.on.load(std::memory_order_acquire);
}

std::string findLogIni() {
  try {
    const std::string name = kIniName;
    if (auto folder = platform::programDirectory()) {
      std::string path = joinPath(*folder, name);
      if (iniIsPresent(path)) {
        logNormalWide("Find log ini file in around: ", utf8ToUtf16(path).c_str());
        return path;
      }
    }
    {
      std::string path = joinPath(platform::windowsDirectory(), name);
      if (iniIsPresent(path)) {
        logNormal("Find log ini file in Windows: ", path.c_str());
        return path;
      }
    }
    // Without a user temporary folder the candidate would sit in the root
    // folder, which is nobody's choice: skip it.
    if (auto temp = platform::userTempDirectory()) {
      std::string path = joinPath(*temp, name);
      logNormal("Start find log ini file in getUserPath temp: ", path.c_str());
      if (iniIsPresent(path)) {
        logNormal("Find log ini file in getUserPath temp: ", path.c_str());
        return path;
      }
    } else {
      std::fprintf(stderr, "[ERROR] %s extract user temp folder fail at line %d in %s\n", "getUserTempPath",
                   __LINE__, kUnit);
    }
    logNormal("Log search path: ", name.c_str());
    return name;
  } catch (const std::bad_alloc&) {
    reportToolMemoryFail(__LINE__);
  } catch (...) {
  }
  return {};
}

int logInit(const char* iniPath) {
  try {
    std::lock_guard config(state().configMutex);
    return initLocked(iniPath);
  } catch (const std::bad_alloc&) {
    reportToolMemoryFail(__LINE__);
  } catch (...) {
  }
  return INI_CANNOT_OPEN;
}

void logOff() {
  LogState& s = state();
  logNormal("Log state: ", "Disable");
  try {
    std::lock_guard config(s.configMutex);
    s.on.exchange(false, std::memory_order_acq_rel);
    s.initialised.store(false, std::memory_order_release);
    s.level.store(0, std::memory_order_release);
    {
      std::lock_guard lock(s.writeMutex);
      s.basePath.clear();
      s.maxSize = 0;
      s.rotationIndex = 0;
    }
    std::lock_guard lock(s.prefixMutex);
    s.prefix[0] = '\0';
  } catch (...) {
    // The mutexes do not fail in practice; logging then stays as it was.
  }
}

bool logIsOn() { return state().on.load(std::memory_order_acquire); }

int logWrite(int32_t level, const char* format, ...) {
  LogState& s = state();
  if (level > s.level.load(std::memory_order_acquire)) return -2;
  if (format == nullptr) format = "";
  va_list args;
  va_start(args, format);
  try {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string large;
    std::string_view message;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
      message = std::string_view(small, static_cast<size_t>(n));
    } else if (n >= 0) {
      large.resize(static_cast<size_t>(n));
      std::vsnprintf(large.data(), large.size() + 1, format, args);
      message = large;
    }
    std::lock_guard lock(s.writeMutex);
    // No base path yet: nothing has been configured, and a line must not land
    // in whatever folder the program happens to run in.
    if (!s.basePath.empty()) appendLogLine(s.basePath, s.maxSize, &s.rotationIndex, level, message);
  } catch (...) {
    // The line is dropped, as when the file cannot be opened.
  }
  va_end(args);
  return 0;
}

void logNormal(const char* message, const char* argument) {
  guarded(__LINE__, [&] { writeWrapped("Normal", message, argument); });
}

void logNormalNumber(const char* message, int32_t number) {
  guarded(__LINE__, [&] { writeWrappedNumber("Normal", message, number); });
}

void logNormalWide(const char* message, const char16_t* argument) {
  guarded(__LINE__, [&] {
    if (!logIsOn()) return;  // spare the conversion when nothing is written
    std::string text = argument != nullptr ? utf16ToUtf8(argument) : std::string();
    writeWrapped("Normal", message, text.c_str());
  });
}

void logError(const char* message, const char* argument) {
  guarded(__LINE__, [&] { writeWrapped("Error", message, argument); });
}

void logErrorNumber(const char* message, int32_t number) {
  guarded(__LINE__, [&] { writeWrappedNumber("Error", message, number); });
}

void logWarning(const char* message, const char* argument) {
  guarded(__LINE__, [&] { writeWrapped("Warning", message, argument); });
}

void logWarningNumber(const char* message, int32_t number) {
  guarded(__LINE__, [&] { writeWrappedNumber("Warning", message, number); });
}

void logNullParameter(const char* name, const char* unit, int line) {
  guarded(__LINE__, [&] {
    if (!logIsOn()) return;
    std::string text = "Parameter ";
    text.append(name != nullptr ? name : "").append(" is null at ");
    text.append(unit != nullptr ? unit : "").append(" ").append(std::to_string(line));
    writeWrapped("Warning", text.c_str(), "");
  });
}

void logMemoryFail(const char* unit, int line) {
  logError("Memory allocate fail at file: ", unit);
  logErrorNumber("Memory allocate fail at line: ", line);
}

void logToolMemoryFail(int line) { reportToolMemoryFail(line); }

void logReleaseState() {
  LogState*& s = statePointer();
  delete s;
  s = nullptr;
}
