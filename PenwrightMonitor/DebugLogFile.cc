/*
 * Gives the path, text and log folder of the debug-mode log settings file. logIniText writes an
 * INI section named after kComponentName, with its log file under logFolder and level 5.
 */
#include "PenwrightMonitor/DebugLogFile.h"

#include "PenwrightMonitor/MonitorNames.h"
#include "PenwrightUtil/Paths.h"
#include "PenwrightUtil/Text.h"

namespace monitor {

std::optional<std::u16string> logIniPath() {
  std::optional<std::u16string> folder = getUserTempPath();
  if (!folder) return std::nullopt;
  // The file name is appended to the temporary folder as it stands, with no separator added.
  return *folder + utf8ToUtf16(kLogIniFileName);
}

std::u16string logFolder(const std::u16string& desktopFolder) { return desktopFolder + u"/PenwrightLog"; }

std::string logIniText(const std::u16string& desktopFolder) {
  std::string text = "[";
  text += kComponentName;
  text += "]\n";
  text += "Log File=" + utf16ToUtf8(logFolder(desktopFolder)) + "/" + kComponentName + ".txt\n";
  // The last line has no trailing newline.
  text += "Log Level=5";
  return text;
}

}  // namespace monitor
