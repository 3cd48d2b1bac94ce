// Key order, lookups and the typed getters of the map.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/JsonInternal.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/ValueDecode.h"

using json_internal::kUnit;

namespace {

// Relaxed ordering throughout: each flag is read and written on its own and publishes no other
// data.
std::atomic<bool> gMissingKeyWarning{false};
// Set only by a warned miss or by setJsonKeyCheckCode; nothing here clears it.
std::atomic<int32_t> gKeyCheckCode{0};

// Only ASCII A to Z fold; other bytes, including those above 127, compare as they are.
unsigned char foldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

int compareFolded(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    unsigned char cx = foldCase(*x);
    unsigned char cy = foldCase(*y);
    // The comparison is of lowercased bytes, so "A_" sorts before "AB": '_' is 95 and folded 'b'
    // is 98. A prefix sorts first because its NUL meets a nonzero byte.
    if (cx != cy) return cx < cy ? -1 : 1;
    // Equal bytes that are NUL mean both keys ended together.
    if (cx == 0) return 0;
  }
}

uint32_t usedSlots(const PenwrightJsonMap* map) {
  return map->count < kJsonMapCapacity ? map->count : kJsonMapCapacity;
}

// Bisection over slots lo to hi; index of a slot whose key equals key, or -1.
int bisect(const PenwrightJsonMap* map, const char* key, int lo, int hi) {
  // Used only to keep mid inside slots 0 to count-1 when the range shrinks.
  int count = static_cast<int>(usedSlots(map));
  while (true) {
    // Each round tests mid before the range check, so a one-slot range is still compared; with
    // five slots and the key in slot 3, mid 2 is smaller, lo becomes 3, and mid 3 matches.
    int mid = (lo + hi) / 2;
    int order = compareJsonKeys(map->entries[mid].key, key);
    if (order == 0) return mid;
    if (lo >= hi) return -1;
    if (order < 0) {
      if (mid + 1 >= count) return -1;
      lo = mid + 1;
    } else {
      if (mid - 1 < 0) return -1;
      hi = mid - 1;
    }
  }
}

bool equalsIgnoringCase(const SecureText& value, const char* expected) {
  return value && strcasecmp(value.c_str(), expected) == 0;
}

}  // namespace

int compareJsonKeys(const char* inputA, const char* inputB) {
  if (inputA == nullptr || inputB == nullptr) {
    logNullParameter(inputA == nullptr ? "inputA" : "inputB", kUnit, __LINE__);
    // A null key sorts before any text and two nulls compare equal, so the sort still gets a
    // consistent order.
    if (inputA == inputB) return 0;
    return inputA == nullptr ? -1 : 1;
  }
  return compareFolded(inputA, inputB);
}

void json_internal::sortEntries(PenwrightJsonMap* map) {
  // Stable, so that among keys that compare equal the slot filled first (the
  // pair that stood last in the body) stays in front, where lookups take it.
  std::stable_sort(map->entries, map->entries + usedSlots(map),
                   [](const JsonMapEntry& a, const JsonMapEntry& b) { return compareJsonKeys(a.key, b.key) < 0; });
}

int findJsonSlot(const PenwrightJsonMap* map, const char* key) {
  // A null map, a null key or an empty map gives -1 without a warning.
  if (map == nullptr || key == nullptr || usedSlots(map) == 0) return -1;
  int slot = bisect(map, key, 0, static_cast<int>(usedSlots(map)) - 1);
  // Duplicates stand side by side; answer with the first of them.
  while (slot > 0 && compareJsonKeys(map->entries[slot - 1].key, key) == 0) --slot;
  return slot;
}

SecureText findJsonValue(const PenwrightJsonMap* map, const char* key) {
  if (map == nullptr) {
    logNullParameter("inputPenwrightJson", kUnit, __LINE__);
    return {};
  }
  if (key == nullptr) {
    logNullParameter("inputKey", kUnit, __LINE__);
    return {};
  }
  int slot = findJsonSlot(map, key);
  if (slot < 0) {
    // The service's own keys are optional by nature and never count as missing.
    if (gMissingKeyWarning.load(std::memory_order_relaxed) && std::strstr(key, "Penwright") == nullptr &&
        std::strstr(key, "topui") == nullptr) {
      logWarning("Json map key not found: ", key);
      gKeyCheckCode.store(kJsonKeyCheckMissing, std::memory_order_relaxed);
    }
    return {};
  }
  const JsonMapEntry& entry = map->entries[slot];
  SecureText value;
  // A text value wins over a binary one when a slot has both.
  if (entry.value != nullptr) {
    value = SecureText::fromText(entry.value);
  } else if (entry.binary != nullptr) {
    value = SecureText::fromBytes(entry.binary, entry.binaryLength);
  } else {
    // A found slot with neither value gives an absent result without a warning or a memory report.
    return {};
  }
  // An absent copy is reported as a memory failure.
  if (!value) logToolMemoryFail(__LINE__);
  return value;
}

SecureText getJsonValue(const PenwrightJsonMap* map, const char* key) {
  SecureText raw = findJsonValue(map, key);
  // A missing value skips decoding, so decodeJsonValue sees only present values.
  if (!raw) return raw;
  return decodeJsonValue(map, key, std::move(raw));
}

bool getJsonBool(const PenwrightJsonMap* map, const char* key) {
  return equalsIgnoringCase(getJsonValue(map, key), "true");
}

int32_t getJsonNumber(const PenwrightJsonMap* map, const char* key) {
  SecureText value = getJsonValue(map, key);
  if (!value) return 0;
  // Checked before strtoll, which would read both words as 0.
  if (strcasecmp(value.c_str(), "true") == 0) return 1;
  if (strcasecmp(value.c_str(), "false") == 0) return 0;
  long long number = std::strtoll(value.c_str(), nullptr, 10);
  // " -12abc" gives -12 and "3000000000" gives 2147483647; text without digits gives 0.
  return static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
}

int32_t getPenwrightMode(const PenwrightJsonMap* map) { return getJsonNumber(map, "PenwrightMode"); }

int32_t getJsonTimeout(const PenwrightJsonMap* map) { return getJsonNumber(map, "timeout"); }

void setJsonMissingKeyWarning(bool on) { gMissingKeyWarning.store(on, std::memory_order_relaxed); }

bool getJsonMissingKeyWarning() { return gMissingKeyWarning.load(std::memory_order_relaxed); }

int32_t getJsonKeyCheckCode() { return gKeyCheckCode.load(std::memory_order_relaxed); }

void setJsonKeyCheckCode(int32_t code) { gKeyCheckCode.store(code, std::memory_order_relaxed); }
