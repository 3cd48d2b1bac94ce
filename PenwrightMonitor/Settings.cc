#include "PenwrightMonitor/Settings.h"

#include <optional>

#include "PenwrightUtil/FileUtil.h"

namespace monitor {

namespace {

struct Key {
  const char* name;
  std::atomic<bool> MonitorSettings::*value;
};

constexpr Key kKeys[] = {
    {"isScreenShot", &MonitorSettings::screenshots},
    {"silentmode", &MonitorSettings::silentMode},
    {"autocheckupdate", &MonitorSettings::autoCheckUpdate},
};

}  // namespace

std::string settingsText(const MonitorSettings& settings) {
  std::string text;
  for (const Key& key : kKeys) {
    text += key.name;
    text += (settings.*key.value).load() ? "=true\n" : "=false\n";
  }
  return text;
}

bool writeSettings(const std::u16string& path, const MonitorSettings& settings) {
  return writeTextFile(path.c_str(), settingsText(settings).c_str());
}

void readSettings(const std::u16string& path, MonitorSettings& settings) {
  std::optional<std::string> text = readTextFile(path.c_str());
  std::string content = text.value_or(std::string());
  bool complete = true;
  for (const Key& key : kKeys) {
    std::string name = key.name;
    if (content.find(name + "=false") != std::string::npos) {
      (settings.*key.value).store(false);
    } else if (content.find(name + "=true") != std::string::npos) {
      (settings.*key.value).store(true);
    } else {
      complete = false;
    }
  }
  // Rewritten once, after every key was read: a rewrite at the first missing
  // key would put back the default of a later key the file did set.
  if (!complete) writeSettings(path, settings);
}

}  // namespace monitor
