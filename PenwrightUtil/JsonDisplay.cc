// The parameter display written to the log while debugging: every slot, with
// the values of secret-looking keys replaced by a run of "*".
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"

namespace {

// Looking up a "_PenwrightHide" flag decodes it, and decoding an encrypted
// value displays the map again; the guard keeps that from recursing.
thread_local bool tDisplaying = false;

bool hiddenByFlag(const PenwrightJsonMap* map, const char* key) {
  std::string hideKey = std::string(key) + "_PenwrightHide";
  SecureText hide = getJsonValue(map, hideKey.c_str());
  return hide && strcasecmp(hide.c_str(), "true") == 0;
}

bool isSecretKey(const PenwrightJsonMap* map, const char* key, const std::string& lowerLabel) {
  // Lookups ignore letter case, so the masking must too.
  if (strcasecmp(key, "Penwright_share_secret") == 0) return true;
  if (lowerLabel.find("pin") != std::string::npos || lowerLabel.find("pw") != std::string::npos ||
      lowerLabel.find("pass") != std::string::npos) {
    return true;
  }
  return hiddenByFlag(map, key);
}

void displaySlot(const PenwrightJsonMap* map, const JsonMapEntry& entry) {
  const char* key = entry.key != nullptr ? entry.key : "";
  std::string label = std::string(key) + ": ";
  std::string lowerLabel = lowerCopy(label);
  if (entry.value != nullptr) {
    if (isSecretKey(map, key, lowerLabel)) {
      logNormal(label.c_str(), std::string(std::strlen(entry.value), '*').c_str());
    } else {
      logNormal(label.c_str(), entry.value);
    }
  } else if (entry.binary != nullptr) {
    logNormal(label.c_str(), "[binary_value]");
  } else {
    logNormal(label.c_str(), "[empty]");
  }
}

}  // namespace

void displayParameters(const PenwrightJsonMap* map) {
  if (map == nullptr) {
    logNullParameter("inputPenwrightJson", "Json", __LINE__);
    return;
  }
  if (!logIsOn() || tDisplaying) return;
  tDisplaying = true;
  try {
    logNormal("= DISPLAY PARAMETER", " ===== start =====");
    uint32_t count = map->count < kJsonMapCapacity ? map->count : kJsonMapCapacity;
    for (uint32_t i = 0; i < count; ++i) displaySlot(map, map->entries[i]);
    logNormal("= DISPLAY PARAMETER", " ===== end =====");
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
  }
  tDisplaying = false;
}
