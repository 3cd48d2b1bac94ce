// Uninstall detection: after the uninstaller has finished, the library files
// left in the Worker's folder tell whether the system was removed. If so, the
// given program runs silently and the copy folder loses its libraries; if not,
// the Monitor is told to resume.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace worker {

// Exit code of a command text without exactly two program paths.
inline constexpr int kParameterError = 61005;

// The arguments of a blank-separated text: each ends with the first piece
// that contains ".exe", its pieces joined again by single blanks, so program
// paths with blanks survive. Trailing pieces without ".exe" form one more
// argument, so that stray text is not silently dropped.
std::vector<std::string> uninstallArguments(std::string_view text);

// Runs "-uninstalldetect <program> <program>". Returns 0, or kParameterError
// (at once, before any waiting) when the arguments are not two paths.
int runUninstallDetect(const std::string& commandText, const std::string& logTag);

}  // namespace worker
