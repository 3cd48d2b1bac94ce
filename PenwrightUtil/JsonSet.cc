// Adding and replacing entries of a map.
#include <cstdio>
#include <cstring>

#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/JsonInternal.h"
#include "PenwrightUtil/Log.h"

using json_internal::copyText;
using json_internal::kUnit;

int setJsonValue(PenwrightJsonMap* map, const char* key, const char* value) {
  if (map == nullptr) {
    logNullParameter("inputPenwrightJson", kUnit, __LINE__);
    return 0;
  }
  if (key == nullptr) {
    logNullParameter("Key", kUnit, __LINE__);
    return 0;
  }
  uint32_t count = map->count < kJsonMapCapacity ? map->count : kJsonMapCapacity;

  char* valueCopy = nullptr;
  if (value != nullptr) {
    valueCopy = copyText(value, std::strlen(value));
    if (valueCopy == nullptr) return 0;
  }

  // The first match is the one lookups answer with when a key stands twice.
  for (uint32_t i = 0; i < count; ++i) {
    if (compareJsonKeys(map->entries[i].key, key) == 0) {
      json_internal::wipeAndFree(map->entries[i].value);
      map->entries[i].value = valueCopy;
      return 0;
    }
  }

  if (count >= kJsonMapCapacity) {
    // No room for another key; keep the map as it is rather than write past it.
    logWarning("Json map full, key not added: ", key);
    json_internal::wipeAndFree(valueCopy);
    return 0;
  }
  char* keyCopy = copyText(key, std::strlen(key));
  if (keyCopy == nullptr) {
    json_internal::wipeAndFree(valueCopy);
    return 0;
  }
  JsonMapEntry& entry = map->entries[count];
  entry.key = keyCopy;
  entry.value = valueCopy;
  entry.binary = nullptr;
  entry.binaryLength = 0;
  map->count = count + 1;
  json_internal::sortEntries(map);
  return 0;
}

int setJsonResult(PenwrightJsonMap* map, int32_t result) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", result);
  return setJsonValue(map, "result", text);
}
