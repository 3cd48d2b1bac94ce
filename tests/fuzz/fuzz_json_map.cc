// Request bodies: parse, serialise the map, release it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PenwrightUtil/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  PenwrightJsonMap* map = parseJsonMap(body.c_str());
  if (map == nullptr) return 0;
  if (map->count > kJsonMapCapacity) __builtin_trap();
  for (uint32_t i = 0; i + 1 < map->count; ++i) {
    if (compareJsonKeys(map->entries[i].key, map->entries[i + 1].key) > 0) __builtin_trap();  // unsorted
  }
  for (uint32_t i = 0; i < map->count; ++i) {
    if (findJsonSlot(map, map->entries[i].key) < 0) __builtin_trap();  // a stored key not found
  }
  SecureText text = buildResultJson(map);
  if (!text) __builtin_trap();
  setJsonResult(map, 0);
  freeJsonMap(&map);
  return 0;
}
