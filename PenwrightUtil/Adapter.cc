/*
 * Keeps a fixed-size table of named handlers, plus helpers that build the malloc'd result texts
 * handlers return. Callers create the table with newFunctionTable, add entries with
 * registerFunction, call sortFunctionTable, then look handlers up with findFunction. The bisection
 * relies on that sort, so an entry added after sorting may be missed until the next sort. Names
 * match ignoring letter case in both the duplicate check and the lookup.
 */
#include "PenwrightUtil/Adapter.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"

namespace {

constexpr const char* kUnit = "Adapter";
// The bisection compares at most this many characters of the searched name.
constexpr size_t kSearchNameLimit = 126;

bool sameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

AdapterFunctionTable* newFunctionTable() {
  // calloc zeroes the whole table, so count starts at 0 and every name field is an empty string.
  auto* table = static_cast<AdapterFunctionTable*>(std::calloc(1, sizeof(AdapterFunctionTable)));
  return table;
}

void freeFunctionTable(AdapterFunctionTable** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  // The holder is cleared after freeing, so a second call returns early instead of freeing twice.
  std::free(*holder);
  *holder = nullptr;
}

bool registerFunction(AdapterFunctionTable* table, AdapterHandler handler, const char* name) {
  if (table == nullptr || name == nullptr) {
    logNullParameter(table == nullptr ? "inputTable" : "inputName", kUnit, __LINE__);
    return false;
  }
  for (uint32_t i = 0; i < table->count; ++i) {
    if (sameName(table->entries[i].name, name)) {
      logWarning("Function name already exist: ", name);
      return false;
    }
  }
  size_t length = std::strlen(name);
  // The field is 128 bytes, so a 127-character name plus its terminator is the longest that fits.
  if (length >= kAdapterNameField) {
    logWarning("Function name too long: ", name);
    return false;
  }
  if (table->count >= kAdapterTableCapacity) {
    logWarning("Function table full: ", name);
    return false;
  }
  AdapterFunction& entry = table->entries[table->count];
  std::memcpy(entry.name, name, length + 1);
  entry.handler = handler;
  ++table->count;
  logNormal("Enable adapter func: ", name);
  return true;
}

int compareFunctionNames(const char* inputA, const char* inputB) {
  if (inputA == nullptr) {
    logNullParameter("inputA", kUnit, __LINE__);
    return 100;
  }
  if (inputB == nullptr) {
    logNullParameter("inputB", kUnit, __LINE__);
    return 100;
  }
  size_t lengthA = std::strlen(inputA);
  size_t lengthB = std::strlen(inputB);
  size_t shorter = std::min(lengthA, lengthB);
  // Case-folded characters keep this order consistent with sameName, e.g. "abc" against "ABD"
  // gives -1 at index 2.
  for (size_t i = 0; i < shorter; ++i) {
    int a = std::tolower(static_cast<unsigned char>(inputA[i]));
    int b = std::tolower(static_cast<unsigned char>(inputB[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (lengthA == lengthB) return 0;
  return lengthA < lengthB ? -1 : 1;
}

void sortFunctionTable(AdapterFunctionTable* table) {
  if (table == nullptr) return;
  std::sort(table->entries, table->entries + table->count, [](const AdapterFunction& a, const AdapterFunction& b) {
    return compareFunctionNames(a.name, b.name) < 0;
  });
}

AdapterHandler findFunction(const AdapterFunctionTable* table, const char* name, int low, int high) {
  if (table == nullptr) {
    logNullParameter("inputPenwrightJson", kUnit, __LINE__);
    return nullptr;
  }
  if (name == nullptr) {
    logNullParameter("inputName", kUnit, __LINE__);
    return nullptr;
  }
  const int count = static_cast<int>(table->count);
  // The truncated copy is used only for the ordering steps; the match test below uses the full
  // name.
  char searched[kSearchNameLimit + 1];
  std::snprintf(searched, sizeof searched, "%s", name);
  while (low >= 0 && low < count && high >= 0 && high < count) {
    // With 5 entries, low 0 and high 4 give mid 2; if entry 2 sorts before the name, low becomes
    // 3.
    const int mid = (low + high) / 2;
    const AdapterFunction& entry = table->entries[mid];
    if (sameName(entry.name, name)) return entry.handler;
    // Once the range has shrunk to a single entry that did not match, nothing is left to try.
    if (low >= high) return nullptr;
    int order = compareFunctionNames(entry.name, searched);
    if (order < 0) {
      if (mid + 1 >= count) return nullptr;
      low = mid + 1;
    } else if (order > 0) {
      if (low + high < 2) return nullptr;
      high = mid - 1;
    } else {
      // Equal in name order but not as names: only a name cut at the search limit.
      logWarning("BinarySearchPenwrightAdapterMap Compare_Same!", "");
      return nullptr;
    }
  }
  return nullptr;
}

AdapterHandler findFunction(const AdapterFunctionTable* table, const char* name) {
  // An empty table gives high -1, which fails the loop's range test, so the search returns null at
  // once.
  int last = table != nullptr ? static_cast<int>(table->count) - 1 : -1;
  return findFunction(table, name, 0, last);
}

AdapterFunction* copyFunctionList(const AdapterFunctionTable* table, uint32_t* count) {
  if (count != nullptr) *count = 0;
  if (table == nullptr || count == nullptr || table->count == 0) return nullptr;
  auto* list = static_cast<AdapterFunction*>(std::malloc(sizeof(AdapterFunction) * table->count));
  if (list == nullptr) return nullptr;
  // Copies the entries in their current order, which is name order once the table has been sorted.
  std::memcpy(list, table->entries, sizeof(AdapterFunction) * table->count);
  *count = table->count;
  return list;
}

char* textResult(const char* text) {
  char* copy = strdup(text != nullptr ? text : "");
  if (copy == nullptr) logToolMemoryFail(__LINE__);
  return copy;
}

char* numberResult(int32_t n) {
  // 16 bytes hold the longest int32 text, "-2147483648" (11 characters), plus the NUL.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", n);
  return textResult(digits);
}

char* utf8Result(const char16_t* text, size_t length) {
  // An empty input returns null without the memory-failure log, so null here does not always mean
  // memory ran out.
  if (text == nullptr || length == 0) return nullptr;
  std::string converted;
  char* result = nullptr;
  try {
    converted = utf16ToUtf8(std::u16string_view(text, length));
    result = static_cast<char*>(std::malloc(converted.size() + 1));
    if (result != nullptr) std::memcpy(result, converted.c_str(), converted.size() + 1);
  } catch (const std::bad_alloc&) {
    result = nullptr;
  }
  // Outputs may be signatures or keys: no copy stays behind in freed memory.
  explicit_bzero(converted.data(), converted.size());
  if (result == nullptr) logToolMemoryFail(__LINE__);
  return result;
}

char* utf8Result(const char16_t* text) {
  if (text == nullptr) return nullptr;
  return utf8Result(text, std::char_traits<char16_t>::length(text));
}
