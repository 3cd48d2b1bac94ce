// Serialising a map into the reply body: every value Base64-encoded.
#include <cstring>

#include "PenwrightUtil/Base64.h"
#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/JsonInternal.h"
#include "PenwrightUtil/Log.h"

namespace {

uint32_t usedSlots(const PenwrightJsonMap* map) {
  return map->count < kJsonMapCapacity ? map->count : kJsonMapCapacity;
}

}  // namespace

SecureText buildResultJson(const PenwrightJsonMap* map) {
  if (map == nullptr) {
    logNullParameter("inputPenwrightJson", json_internal::kUnit, __LINE__);
    return {};
  }
  const uint32_t count = usedSlots(map);

  // The result is secret material: size it first and write it once, so no
  // partial copy is left behind by a growing buffer.
  size_t total = 2;  // braces
  bool first = true;
  for (uint32_t i = 0; i < count; ++i) {
    const JsonMapEntry& entry = map->entries[i];
    if (entry.value == nullptr || entry.key == nullptr) continue;
    if (!first) total += 2;  // ", "
    first = false;
    total += std::strlen(entry.key) + 4 + 2 + base64EncodedLength(std::strlen(entry.value));
  }

  SecureText text = SecureText::zeroed(total);
  if (!text) {
    logMemoryFail(json_internal::kUnit, __LINE__);
    return text;
  }
  char* out = text.data();
  *out++ = '{';
  first = true;
  for (uint32_t i = 0; i < count; ++i) {
    const JsonMapEntry& entry = map->entries[i];
    if (entry.value == nullptr || entry.key == nullptr) continue;
    if (!first) {
      std::memcpy(out, ", ", 2);
      out += 2;
    }
    first = false;
    size_t keyLength = std::strlen(entry.key);
    *out++ = '"';
    std::memcpy(out, entry.key, keyLength);
    out += keyLength;
    std::memcpy(out, "\": \"", 4);
    out += 4;
    size_t valueLength = std::strlen(entry.value);
    base64EncodeInto(entry.value, valueLength, out);
    out += base64EncodedLength(valueLength);
    *out++ = '"';
  }
  *out++ = '}';
  return text;
}
