// Files a page names for the component to write (an exported PKCS#12, a
// PKCS#12 whose password changes). A page must not be able to overwrite or
// plant files where they do harm, so every such file:
//   - lies inside the user's home folder (platform::homeDirectory, which is
//     $PENWRIGHT_ROOT/home in a sandbox), given as an absolute path;
//   - has no path component starting with "." below the home folder (no
//     hidden folders such as ~/.config or ~/.ssh, no "." or ".."), the file
//     name included;
//   - is reached without following any link below the home folder (each
//     component opened with openat O_NOFOLLOW|O_DIRECTORY);
//   - is created new (O_CREAT|O_EXCL, mode 0600), never over an existing
//     file, except replaceUserFile which replaces one atomically.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

// Largest file replaceUserFile reads first (a PKCS#12 with its chain fits easily).
inline constexpr size_t kMaxUserFileBytes = 1024 * 1024;

// Writes content to folder/name as a new file. kInvalidParameter when folder
// is empty or relative or name is empty or holds a "/"; kFileError when the
// place breaks a rule above or the write fails (nothing is left behind);
// kAlreadyExists when the file exists.
Status createUserFile(const std::string& folder, const std::string& name, std::string_view content);

// The checks of createUserFile without writing anything: so a caller can
// refuse a place before it asks the user for a password.
Status checkNewUserFile(const std::string& folder, const std::string& name);

// Reads path (a regular file of at most kMaxUserFileBytes under the rules
// above, not a link itself) into content. Codes as createUserFile, and
// kFileError when the file is missing or too large.
Status readUserFile(const std::string& path, SecretText* content);

// Replaces the existing file path with content: written to a new hidden
// temporary file (0600) in the same folder, synced, then renamed over it, so
// the old content stays whole until the new one is complete. Codes as
// createUserFile (kFileError when path is not an existing regular file).
Status replaceUserFile(const std::string& path, std::string_view content);

}  // namespace kestrel
