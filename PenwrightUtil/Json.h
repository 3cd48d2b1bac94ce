// The request parameter map: a flat JSON object turned into at most 128
// key/value slots sorted by key without regard to letter case.
//
// The service and the adapter library pass maps to each other, so the layout
// below is plain C, defined once, and every text in it is malloc'd and
// NUL-terminated: either side may release what the other allocated.
#pragma once

#include <cstdint>
#include <type_traits>

#include "PenwrightUtil/SecureText.h"

struct JsonMapEntry {
  char* key;                   // as it stood between the quotes, escapes untouched
  char* value;                 // text value, or null
  unsigned char* binary;       // placed by code outside the map; never released by it
  uint32_t binaryLength;
};

constexpr uint32_t kJsonMapCapacity = 128;

struct PenwrightJsonMap {
  JsonMapEntry entries[kJsonMapCapacity];  // slots 0 to count-1 in use, sorted by key
  char* source;                            // copy of the parsed body, or null for maps built in code
  uint32_t count;
};

static_assert(std::is_standard_layout_v<PenwrightJsonMap> && std::is_trivial_v<PenwrightJsonMap>,
              "the map is shared with the adapter library as a plain C block");

// Parses a request body (NUL-terminated) into a new map. jsmn, non-strict, 257
// tokens at most (so 128 pairs). Absent on a parse error or fewer than two
// tokens; when memory runs out part way, the map filled so far. Release with
// freeJsonMap.
PenwrightJsonMap* parseJsonMap(const char* inputJsonStr);

// Raw value of key (case-insensitive); a slot with only a binary value gives a
// copy of its bytes. When a key stands more than once, the one that came last
// in the body (or was set last) wins. Absent when not found.
SecureText findJsonValue(const PenwrightJsonMap* map, const char* key);
inline SecureText BinarySearchPenwrightJsonMap(const PenwrightJsonMap* map, const char* key) {
  return findJsonValue(map, key);
}
// Slot index of key by bisection (the last-set duplicate), -1 when not found. No warning.
int findJsonSlot(const PenwrightJsonMap* map, const char* key);

// The value after undoing its protections (ValueDecode.h); absent when missing.
SecureText getJsonValue(const PenwrightJsonMap* map, const char* key);

// Replaces the value of key (case-insensitive) or adds key and value and sorts
// again. A null value stores no value. Always 0.
int setJsonValue(PenwrightJsonMap* map, const char* key, const char* value);
// Sets "result" to the decimal text of result. Always 0.
int setJsonResult(PenwrightJsonMap* map, int32_t result);

// True when the decoded value equals "true" ignoring case.
bool getJsonBool(const PenwrightJsonMap* map, const char* key);
// Decoded value read as a number: "true" gives 1, "false" 0, anything else the
// leading decimal integer (white space and one sign allowed, 0 when none,
// clamped to 32 bits); a missing key gives 0.
int32_t getJsonNumber(const PenwrightJsonMap* map, const char* key);
int32_t getPenwrightMode(const PenwrightJsonMap* map);  // "PenwrightMode"
int32_t getJsonTimeout(const PenwrightJsonMap* map);    // "timeout"

// {"key": "<Base64 of value>", ...} in slot order, skipping slots without a
// text value; "{}" when none is left. Absent when memory is exhausted.
SecureText buildResultJson(const PenwrightJsonMap* map);

// Writes every slot to the log (only while logging is on), masking values of
// keys that look secret.
void displayParameters(const PenwrightJsonMap* map);

// Wipes and releases keys, values and the source text, releases the map and
// sets *holder to null. Binary values stay with whoever placed them.
void freeJsonMap(PenwrightJsonMap** holder);

// Process-wide missing-key switch (off at start). While it is on, a lookup that
// misses a key containing neither "Penwright" nor "topui" writes Warning
// "Json map key not found: " + key and sets the key-check code to 61016.
void setJsonMissingKeyWarning(bool on);
bool getJsonMissingKeyWarning();
constexpr int32_t kJsonKeyCheckMissing = 61016;
int32_t getJsonKeyCheckCode();
void setJsonKeyCheckCode(int32_t code);

// Case-insensitive (ASCII) byte order of two keys; a prefix sorts first.
int compareJsonKeys(const char* inputA, const char* inputB);
