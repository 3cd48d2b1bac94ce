// One field of a small flat JSON object, as control messages carry them.
#include <cstring>
#include <new>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"

#define JSMN_HEADER
#include <jsmn.h>

namespace {

// Control messages are small flat objects; more tokens than this is not one.
constexpr unsigned kMaxTokens = 64;

}  // namespace

std::optional<std::string> extractJsonField(const char* json, const char* key) {
  if (json == nullptr) {
    logErrorNumber("Parameter inputJSONObj is null at Tool:", __LINE__);
    return std::nullopt;
  }
  if (key == nullptr) return std::nullopt;
  try {
    jsmn_parser parser;
    jsmntok_t tokens[kMaxTokens];
    jsmn_init(&parser);
    size_t length = std::strlen(json);
    int count = jsmn_parse(&parser, json, length, tokens, kMaxTokens);
    if (count < 2) return std::nullopt;
    std::string wanted = lowerCopy(key);
    std::string_view source(json, length);
    // Keys of a flat object sit at the odd positions, each followed by its value.
    for (int i = 1; i + 1 < count; i += 2) {
      const jsmntok_t& name = tokens[i];
      const jsmntok_t& value = tokens[i + 1];
      if (name.start < 0 || name.end < name.start || value.start < 0 || value.end < value.start) continue;
      std::string_view nameText = source.substr(name.start, name.end - name.start);
      if (lowerCopy(nameText) != wanted) continue;
      std::string raw(source.substr(value.start, value.end - value.start));
      // Only the escaped quote is undone; the message format carries no other escape.
      return replaceAll(raw.c_str(), "\\\"", "\"");
    }
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return std::nullopt;
  }
}
