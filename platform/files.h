// File helpers: presence, the settings-file trust rule, reading, writing,
// copying and folders. Paths are UTF-8.
#pragma once

#include <optional>
#include <string>

namespace platform {

// True when something exists at path (no archive attribute here: existing counts
// as present). False only when the path or one of its folders does not exist;
// any other failure to inspect it counts as present, as on the original platform.
bool fileExists(const std::string& path);

// A settings or log-ini file is trusted only when it is a regular file owned by
// the user or root and not writable by group or others.
// A symbolic link is not trusted (the file itself is inspected, not its target).
bool isTrustedSettingsFile(const std::string& path);

// Content of a settings file that passes the rule above, checked on the opened
// file itself (no race between the check and the read; a final link is not
// followed). nullopt when it is absent, not trusted or unreadable.
std::optional<std::string> readTrustedSettingsFile(const std::string& path);

// Whole content, or nullopt when the file cannot be opened or read.
std::optional<std::string> readFile(const std::string& path);

// Replaces the content of path (created 0600 when new; never follows a link).
bool writeFile(const std::string& path, const std::string& content);

// Appends to path (created 0644 when new; never follows a link).
bool appendFile(const std::string& path, const std::string& content);

// Size of the file in bytes, or -1 when it cannot be read.
long long fileSize(const std::string& path);

// Copies source to target; an existing target is a failure (errno EEXIST).
// On failure errorText receives the system's message text.
bool copyFileNoOverwrite(const std::string& source, const std::string& target, std::string* errorText);

// Creates path and every missing parent (mode 0755 unless given); existing is fine.
bool makeDirectories(const std::string& path, unsigned mode = 0755);

// Removes a file; true when it is gone afterwards.
bool removeFile(const std::string& path);

// Removes the file (or link) at path. Unlike removeFile, nothing there is a
// failure: the caller asked for a file that should exist.
bool removeExistingFile(const std::string& path);

// Removes the folder at path when it is empty (never a link). False when it is
// not empty, not there, or not a folder.
bool removeEmptyFolder(const std::string& path);

// The system's text for the current errno.
std::string lastErrorText();

}  // namespace platform
