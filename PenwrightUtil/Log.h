// The shared cross-process text log. Lines of every program go to one
// date-named file, serialised by the machine-wide log lock; configuration comes
// from the optional ini file "ORBIXKESTRELPenwright.ini" found at start.
#pragma once

#include <cstdint>
#include <string>

enum LogLevel : int32_t {
  LOG_LEVEL_NONE = 0,
  LOG_LEVEL_FATAL = 1,
  LOG_LEVEL_ERROR = 2,
  LOG_LEVEL_WARN = 3,
  LOG_LEVEL_INFO = 4,
  LOG_LEVEL_DEBUG = 5,
};

// Starts logging with the program's line prefix (at most 63 characters) unless it
// is on already. Returns the log state after the call (true = on).
bool setLog(const char* prefix);

// Path of the ini file to use (UTF-8): the program folder, the machine settings
// folder, then the user temporary folder; the bare name when none is present.
std::string findLogIni();

// Reads the ini. 0 on success, -1 when already initialised, else the ini
// reader's code (101 to 104) for "Log Level".
int logInit(const char* iniPath);

// Turns logging off; a later setLog starts it again from the ini file.
void logOff();

// True while the wrappers write (setLog succeeded and no logOff since).
bool logIsOn();

// Frees the log facility's state. Only for a library about to be unloaded (the
// adapter, per session copy), when none of its threads logs any more; nothing
// of the log may be called afterwards.
void logReleaseState();

// Writes one line at level. 0 when written (or dropped because the file could
// not be opened), -2 when level is above the configured level.
int logWrite(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Wrappers, written at level 5 as "[prefix][Normal|Warning|Error] message argument"
// and only while the log state is on. Null texts count as empty.
void logNormal(const char* message, const char* argument);
void logNormalNumber(const char* message, int32_t number);
void logNormalWide(const char* message, const char16_t* argument);
void logError(const char* message, const char* argument);
void logErrorNumber(const char* message, int32_t number);
void logWarning(const char* message, const char* argument);
void logWarningNumber(const char* message, int32_t number);

// The common report shapes every unit uses.
// Warning "Parameter <name> is null at <unit> <line>".
void logNullParameter(const char* name, const char* unit, int line);
// Error "Memory allocate fail at file: <unit>", Error "Memory allocate fail at line: <line>".
void logMemoryFail(const char* unit, int line);
// Error "Memory allocation fail at file: <unit>:" with the line (the Tool unit's shape).
void logToolMemoryFail(int line);
