/*
 * Compares GUIDs and converts them to and from the 38-character braced text form. Formatting
 * prints the fields as upper-case hex with snprintf. Parsing walks text positions 1 to 36,
 * requires a dash at each fixed dash position and packs each pair of hex digits into one of 16
 * bytes. It then builds Data1 to Data3 from the first eight bytes, most significant byte first,
 * and copies the last eight into Data4 as they are.
 */
#include "com/guid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Data4 is a byte array, so it is compared with memcmp, while the three integer fields are
// compared by value.
bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace com {

namespace {

// Dashes after these many hex digits of the 32 ("{8-4-4-4-12}").
constexpr size_t kTextLength = 38;
// These are indices into the text, with the opening brace at index 0: eight digits fill 1 to 8, so
// the first dash is at 9, and the last twelve digits fill 25 to 36.
constexpr size_t kDashAt[] = {9, 14, 19, 24};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string guidToString(const GUID& id) {
  char text[kTextLength + 1];
  // The buffer holds the 38 characters plus the terminator, and the format always yields exactly
  // 38 characters.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2, id.Data3,
                id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

std::optional<GUID> guidFromString(const std::string& text) {
  if (text.size() != kTextLength || text.front() != '{' || text.back() != '}') return std::nullopt;
  // The 32 digits in order, checking that every other position holds its dash.
  uint8_t bytes[16];
  size_t digits = 0;
  // Indices 0 and 37 are the braces, already checked above, so only the inner 36 characters are
  // visited: 32 digits and 4 dashes.
  for (size_t i = 1; i + 1 < kTextLength; ++i) {
    bool dashPlace = std::find(std::begin(kDashAt), std::end(kDashAt), i) != std::end(kDashAt);
    if (dashPlace) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int value = hexValue(text[i]);
    if (value < 0) return std::nullopt;
    // An even digit count starts a byte with the digit as its high nibble; the next digit fills
    // the low nibble.
    if (digits % 2 == 0) {
      bytes[digits / 2] = static_cast<uint8_t>(value << 4);
    } else {
      bytes[digits / 2] |= static_cast<uint8_t>(value);
    }
    ++digits;
  }
  GUID id;
  // For example, bytes C5 5E 21 2B give Data1 0xC55E212B.
  id.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  id.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  id.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(id.Data4, bytes + 8, sizeof id.Data4);
  return id;
}

}  // namespace com
