// Parsing a request body into a map, and releasing maps.
#include "PenwrightUtil/Json.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#define JSMN_HEADER
#include <jsmn.h>

#include "PenwrightUtil/JsonInternal.h"
#include "PenwrightUtil/Log.h"

using json_internal::copyText;
using json_internal::kUnit;
using json_internal::wipeAndFree;

namespace {

// 128 pairs plus the enclosing object.
constexpr unsigned kMaxTokens = 2 * kJsonMapCapacity + 1;

struct Escape {
  const char* from;
  size_t fromLength;
  char to;
};

// The only escapes pages rely on, undone in this order, each over the whole
// value before the next. Everything else (\\, \/, other \uXXXX) stays as text.
constexpr Escape kEscapes[] = {
    {"\\r", 2, '\r'},       {"\\n", 2, '\n'},       {"\\t", 2, '\t'},  {"\\u000f", 6, '\x0f'},
    {"\\u000e", 6, '\x0e'}, {"\\u001b", 6, '\x1b'}, {"\\\"", 2, '"'},
};

// Undoes the escapes in place; returns the new length. Every step only shrinks
// the text, so one buffer serves all of them.
size_t decodeEscapes(char* text, size_t length) {
  if (std::memchr(text, '\\', length) == nullptr) return length;
  for (const Escape& escape : kEscapes) {
    size_t out = 0;
    size_t in = 0;
    while (in < length) {
      // Copy up to the next backslash in one go; only there can a step match.
      const void* found = std::memchr(text + in, '\\', length - in);
      size_t next = found ? static_cast<size_t>(static_cast<const char*>(found) - text) : length;
      if (next > in) {
        std::memmove(text + out, text + in, next - in);
        out += next - in;
        in = next;
      }
      if (in == length) break;
      if (length - in >= escape.fromLength && std::memcmp(text + in, escape.from, escape.fromLength) == 0) {
        text[out++] = escape.to;
        in += escape.fromLength;
      } else {
        text[out++] = text[in++];
      }
    }
    if (out < length) explicit_bzero(text + out, length - out);
    length = out;
  }
  text[length] = '\0';
  return length;
}

bool tokenSpanValid(const jsmntok_t& token) { return token.start >= 0 && token.end >= token.start; }

}  // namespace

PenwrightJsonMap* parseJsonMap(const char* inputJsonStr) {
  if (inputJsonStr == nullptr) {
    logNullParameter("inputJsonStr", kUnit, __LINE__);
    return nullptr;
  }
  size_t bodyLength = std::strlen(inputJsonStr);

  jsmn_parser parser;
  jsmntok_t tokens[kMaxTokens];
  jsmn_init(&parser);
  int n = jsmn_parse(&parser, inputJsonStr, bodyLength, tokens, kMaxTokens);
  if (n < 2) {
    logError("jsmn parse error", nullptr);
    // The body may carry PINs and passwords: log its size, never its text.
    logErrorNumber("Error json: ", static_cast<int32_t>(bodyLength > INT32_MAX ? INT32_MAX : bodyLength));
    return nullptr;
  }

  auto* map = static_cast<PenwrightJsonMap*>(std::calloc(1, sizeof(PenwrightJsonMap)));
  if (map == nullptr) {
    logMemoryFail(kUnit, __LINE__);
    return nullptr;
  }

  // Pairs are taken from the end; token 0 (the enclosing object) is never used,
  // and with an even count neither is token 1. Nested objects and arrays are
  // not followed: the pair boundaries fall where the count puts them.
  bool complete = true;
  for (int k = n - 2; k >= 1 && map->count < kJsonMapCapacity; k -= 2) {
    const jsmntok_t& keyToken = tokens[k];
    const jsmntok_t& valueToken = tokens[k + 1];
    if (!tokenSpanValid(keyToken) || !tokenSpanValid(valueToken)) {
      logMemoryFail(kUnit, __LINE__);
      complete = false;
      break;
    }
    char* key = copyText(inputJsonStr + keyToken.start, static_cast<size_t>(keyToken.end - keyToken.start));
    size_t valueLength = static_cast<size_t>(valueToken.end - valueToken.start);
    char* value = key ? copyText(inputJsonStr + valueToken.start, valueLength) : nullptr;
    if (value == nullptr) {
      std::free(key);
      complete = false;
      break;
    }
    decodeEscapes(value, valueLength);
    JsonMapEntry& entry = map->entries[map->count++];
    entry.key = key;
    entry.value = value;
  }

  json_internal::sortEntries(map);
  if (complete) map->source = copyText(inputJsonStr, bodyLength);
  return map;
}

void freeJsonMap(PenwrightJsonMap** holder) {
  if (holder == nullptr || *holder == nullptr) {
    logNullParameter("inputPenwrightJson", kUnit, __LINE__);
    return;
  }
  PenwrightJsonMap* map = *holder;
  uint32_t count = map->count < kJsonMapCapacity ? map->count : kJsonMapCapacity;
  for (uint32_t i = 0; i < count; ++i) {
    wipeAndFree(map->entries[i].key);
    wipeAndFree(map->entries[i].value);
  }
  wipeAndFree(map->source);
  explicit_bzero(map, sizeof *map);
  std::free(map);
  *holder = nullptr;
}
