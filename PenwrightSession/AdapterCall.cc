/*
 * Builds the request maps the service sends for its own adapter calls, writes a map out as flat
 * JSON text, picks which adapter entry point to call, and wipes and frees the answers. callAdapter
 * prefers the map entry point. Only when that is missing does it fall back to the text entry
 * point, passing the map's own source text, or else the text jsonTextOfMap writes. An answer is
 * returned to the caller, who hands it to freeAdapterAnswer, which zeroes it before freeing it.
 */
#include "PenwrightSession/AdapterCall.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "PenwrightUtil/Log.h"

namespace {

constexpr const char* kUnit = "PenwrightSession";

// Escapes only the quote, backslash, newline, carriage return and tab; other bytes pass through
// unchanged. For example, a"b becomes "a\"b".
void appendQuoted(std::string& out, const char* text) {
  out.push_back('"');
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(*p);
    }
  }
  out.push_back('"');
}

}  // namespace

PenwrightJsonMap* buildAdapterCallMap(const char* functionName, const char* functionIndex) {
  auto* map = static_cast<PenwrightJsonMap*>(std::calloc(1, sizeof(PenwrightJsonMap)));
  if (map == nullptr) {
    logMemoryFail(kUnit, __LINE__);
    return nullptr;
  }
  setJsonValue(map, "functionname", functionName);
  setJsonValue(map, "AdapterJsonKeyCheck", "true");
  setJsonValue(map, "PenwrightFunctionIndex", functionIndex);
  if (map->count != 3) {  // a value could not be copied
    freeJsonMap(&map);
    logMemoryFail(kUnit, __LINE__);
    return nullptr;
  }
  return map;
}

SecureText jsonTextOfMap(const PenwrightJsonMap* map) {
  if (map == nullptr) return SecureText();
  try {
    std::string text = "{";
    // The count is capped at kJsonMapCapacity, so a count above the capacity never reads past the
    // entries array.
    uint32_t count = map->count < kJsonMapCapacity ? map->count : kJsonMapCapacity;
    bool first = true;
    for (uint32_t i = 0; i < count; ++i) {
      const JsonMapEntry& entry = map->entries[i];
      // An entry with a null key or value is left out, and the comma logic follows the entries
      // actually written.
      if (entry.key == nullptr || entry.value == nullptr) continue;
      if (!first) text.push_back(',');
      first = false;
      appendQuoted(text, entry.key);
      text.push_back(':');
      appendQuoted(text, entry.value);
    }
    text.push_back('}');
    SecureText result = SecureText::fromView(text);
    // The plain std::string is zeroed before it is destroyed, so the request text stays only in
    // the SecureText result.
    explicit_bzero(text.data(), text.size());
    return result;
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
    return SecureText();
  }
}

char* callAdapter(const AdapterEntryPoints& entry, const PenwrightJsonMap* map, const char* functionName) {
  try {
    if (entry.map != nullptr) return entry.map(map, functionName);
    if (entry.text == nullptr) return nullptr;
    // A map that carries its source text passes that text unchanged instead of being written out
    // again.
    if (map != nullptr && map->source != nullptr) return entry.text(map->source);
    SecureText text = jsonTextOfMap(map);
    if (!text) return nullptr;
    return entry.text(text.c_str());
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
  } catch (const std::exception& error) {
    logError("Adapter call exception: ", error.what());
  } catch (...) {
    logError("Adapter call exception: ", "unknown");
  }
  return nullptr;
}

void freeAdapterAnswer(char* answer) {
  if (answer == nullptr) return;
  // The characters are zeroed up to the terminator before the memory goes back to the allocator.
  explicit_bzero(answer, std::strlen(answer));
  std::free(answer);
}
