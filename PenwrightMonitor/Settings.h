// The Monitor's settings file "ORBIXKESTRELPenwrightConfig" in the data folder:
// three lines "isScreenShot=", "silentmode=" and "autocheckupdate=", each
// "true" or "false".
#pragma once

#include <atomic>
#include <string>

namespace monitor {

// Shared between the main thread and the watcher threads.
struct MonitorSettings {
  std::atomic<bool> screenshots{false};       // isScreenShot
  std::atomic<bool> silentMode{false};        // silentmode
  std::atomic<bool> autoCheckUpdate{true};    // autocheckupdate
};

// The file's text for the current values.
std::string settingsText(const MonitorSettings& settings);

// Reads the file into settings. A key given as "=false" or "=true" takes that
// value, others keep theirs; when a key is missing (or the file is missing or
// empty) the file is rewritten with all three values.
void readSettings(const std::u16string& path, MonitorSettings& settings);

// Rewrites the file with the current values.
bool writeSettings(const std::u16string& path, const MonitorSettings& settings);

}  // namespace monitor
