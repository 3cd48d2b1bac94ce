// The log settings file that is debug mode: "ORBIXKESTRELPenwright.ini" in the
// user's temporary folder. Its existence turns logging on in every program of
// the suite; the Monitor writes it to switch debug mode on and deletes it to
// switch debug mode off.
#pragma once

#include <optional>
#include <string>

namespace monitor {

// Path of the file; none when the user's temporary folder cannot be found.
std::optional<std::u16string> logIniPath();

// The file's text for the desktop folder: the section, the log file on the
// desktop under "PenwrightLog", and level 5.
std::string logIniText(const std::u16string& desktopFolder);

// The folder the log files go to: desktop + "/PenwrightLog".
std::u16string logFolder(const std::u16string& desktopFolder);

}  // namespace monitor
