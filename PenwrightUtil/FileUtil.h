// Small file helpers on UTF-16 paths: presence, whole-text read and write,
// copy without overwriting, and the certificate file reader.
#pragma once

#include <optional>
#include <string>

// True when something exists at path; false for a null path.
bool fileIsPresent(const char16_t* path);

// Replaces the file's content with text (a new file is private to the user).
// False for a null or empty path, a null text, or a file that cannot be written.
bool writeTextFile(const char16_t* path, const char* text);

// The whole file as text, with "\r\n" read as "\n"; none when it cannot be
// opened (a Warning line) or is empty.
std::optional<std::string> readTextFile(const char16_t* path);

// Copies source to target; an existing target is a failure. Failures write
// Error "Copyfile failed: " with the system's text.
bool copyFileWide(const char16_t* source, const char16_t* target);

// The file's lines joined without their line ends; none when it cannot be read.
std::optional<std::string> PenwrightParseCert(const char16_t* path);
