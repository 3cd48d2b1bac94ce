// Reader for one key of an ini file, in the suite's historical dialect: section
// names and keys without regard to case, comments with ";", quoted values.
#pragma once

#include <cstddef>
#include <string>

enum IniResult : int {
  INI_OK = 0,
  INI_CANNOT_OPEN = 101,
  INI_NO_SECTION = 102,
  INI_NO_KEY = 103,
  INI_VALUE_TOO_LONG = 104,
};

// Reads key from [section] of the file at path into value. bufferSize is the
// caller's buffer size in characters; a value of bufferSize characters or more
// gives INI_VALUE_TOO_LONG.
int readIniValue(const std::string& path, const char* section, const char* key,
                 size_t bufferSize, std::string* value);
