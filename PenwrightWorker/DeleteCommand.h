// The delete command of the uninstaller: once the uninstaller has finished,
// remove a file or folder and then every parent folder it leaves empty.
#pragma once

#include <cstddef>
#include <string>

namespace worker {

// Longest target path, in UTF-16 units; longer ones are refused, never cut.
inline constexpr size_t kMaxDeletePathLength = 511;

// Runs "-delete <path>" (the path in double quotes or not; "\" stands for
// "/"). Scanning back from its end, a "/" before any dot means a folder ("a/b/"
// and also "a/b"), a dot means a file ("a/b.txt"), neither a file ("b").
// logTag prefixes the lines.
void runDeleteCommand(const std::string& commandText, const std::string& logTag);

}  // namespace worker
