/*
 * Implements the narrow text helpers: strtol-based number parsing with the last error kept in a
 * process-wide atomic, prefix and suffix tests, right alignment, search-and-replace, splitting and
 * ASCII lower-casing. The UTF-16 replace converts its arguments to UTF-8, reuses replaceAll and
 * converts back. rightAlign16, replaceAll, replaceAllWide and splitPath catch std::bad_alloc, log
 * it and return nullopt or no pieces.
 */
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"

namespace {

// Last error of the number parsers; callers read it right after the parse.
std::atomic<int32_t> parseError{0};

// Every path stores parseError, so getParseError reports the outcome of the most recent parse from
// any thread.
int32_t parseLong(const char* text, int base) {
  if (text == nullptr) {
    parseError.store(61004);
    return 0;
  }
  char* end = nullptr;
  // strtol sets errno only on failure, so errno is cleared first to tell a fresh ERANGE from an
  // old one.
  errno = 0;
  long value = std::strtol(text, &end, base);
  // The values are 32-bit on every peer, so anything outside that range is out
  // of range here too, whatever the width of long.
  if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    // Examples: "" or "xyz" leave end == text; "3000000000" in base 10 exceeds INT32_MAX. Both
    // store 61003 and return 0. "0x1F" in base 16 returns 31 with error 0.
    parseError.store(61003);
    return 0;
  }
  parseError.store(0);
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t getParseError() { return parseError.load(); }

int32_t parseDecimal(const char* text) { return parseLong(text, 10); }

int32_t parseHex(const char* text) { return parseLong(text, 16); }

bool startsWithText(const char* text, const char* prefix) {
  if (text == nullptr) return false;
  if (prefix == nullptr) return true;
  // An empty prefix compares zero characters and so matches any non-null text.
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool hasDisplayNameSuffix(const char* text) {
  static constexpr std::string_view kSuffix = "DisplayName.txt";
  if (text == nullptr) return false;
  std::string_view view(text);
  // Requiring at least 15 characters keeps substr in range, since the suffix itself is 15
  // characters; "DisplayName.txt" alone matches.
  return view.size() > 14 && view.substr(view.size() - kSuffix.size()) == kSuffix;
}

std::optional<std::string> rightAlign16(const char* text) {
  if (text == nullptr) {
    logErrorNumber("Parameter MainText is null at Tool:", __LINE__);
    return std::nullopt;
  }
  size_t length = std::strlen(text);
  if (length > 16) return std::nullopt;
  try {
    // Example: "abc" gives 13 spaces followed by "abc"; a 16-character text gets no padding.
    std::string field(16 - length, ' ');
    field.append(text, length);
    return field;
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return std::nullopt;
  }
}

std::optional<std::string> replaceAll(const char* text, const char* search, const char* replacement) {
  if (text == nullptr) return std::nullopt;
  try {
    std::string_view source(text);
    std::string_view from(search != nullptr ? search : "");
    std::string_view to(replacement != nullptr ? replacement : "");
    // An empty search would match at every position and never advance, so the text is returned as
    // a copy instead.
    if (from.empty()) return std::string(source);
    std::string result;
    result.reserve(source.size());
    size_t start = 0;
    // Searching resumes just past each match, and the replacement is never rescanned. Example:
    // "aaa" with "aa" replaced by "b" gives "ba".
    for (size_t hit = source.find(from); hit != std::string_view::npos; hit = source.find(from, start)) {
      result.append(source.substr(start, hit - start));
      result.append(to);
      start = hit + from.size();
    }
    result.append(source.substr(start));
    return result;
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return std::nullopt;
  }
}

std::optional<std::u16string> replaceAllWide(const char16_t* text, const char16_t* search,
                                             const char16_t* replacement) {
  if (text == nullptr) return std::nullopt;
  try {
    // The round trip through UTF-8 turns unpaired surrogates in any argument into U+FFFD in the
    // result.
    std::string narrowText = utf16ToUtf8(text);
    std::string narrowSearch = search != nullptr ? utf16ToUtf8(search) : std::string();
    std::string narrowReplacement = replacement != nullptr ? utf16ToUtf8(replacement) : std::string();
    auto replaced = replaceAll(narrowText.c_str(), narrowSearch.c_str(), narrowReplacement.c_str());
    if (!replaced) return std::nullopt;
    return utf8ToUtf16(*replaced);
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return std::nullopt;
  }
}

std::vector<std::string> splitPath(const char* text) {
  std::vector<std::string> pieces;
  // Example: "a//b/" gives "a", "", "b" and "". A text with no "/" gives one piece, the whole
  // text.
  if (text == nullptr || *text == '\0') return pieces;
  try {
    std::string_view source(text);
    size_t start = 0;
    for (;;) {
      size_t slash = source.find('/', start);
      if (slash == std::string_view::npos) {
        pieces.emplace_back(source.substr(start));
        break;
      }
      pieces.emplace_back(source.substr(start, slash - start));
      start = slash + 1;
    }
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    pieces.clear();
  }
  return pieces;
}

std::vector<std::string> splitAny(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    // Empty runs are skipped. Example: ",a,,b" with "," gives "a" and "b"; an empty text gives
    // none.
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string lowerCopy(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII capitals change; bytes of multi-byte UTF-8 are all 0x80 or above and stay
    // untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}
