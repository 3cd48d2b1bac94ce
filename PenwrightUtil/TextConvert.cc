/*
 * Converts between UTF-8 and UTF-16 by way of code points. decodeUtf8 reads one sequence, and
 * utf8ToUtf16 splits values above U+FFFF into surrogate pairs. utf16ToUtf8 joins valid pairs and
 * encodes each value in one to four bytes. Malformed input in either direction becomes U+FFFD
 * rather than failing the call.
 */
#include "PenwrightUtil/Text.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i], advancing i; rejects overlong forms,
// surrogates and values above U+10FFFF.
char32_t decodeUtf8(std::string_view text, size_t& i) {
  auto byte = static_cast<unsigned char>(text[i++]);
  if (byte < 0x80) return byte;
  int extra;
  char32_t cp;
  char32_t min;
  // The lead byte sets the sequence length and the smallest value that length may encode. A stray
  // continuation byte (0x80 to 0xBF) or a byte from 0xF8 up is replaced after consuming only that
  // byte.
  if ((byte & 0xE0) == 0xC0) { extra = 1; cp = byte & 0x1F; min = 0x80; }
  else if ((byte & 0xF0) == 0xE0) { extra = 2; cp = byte & 0x0F; min = 0x800; }
  else if ((byte & 0xF8) == 0xF0) { extra = 3; cp = byte & 0x07; min = 0x10000; }
  else return kReplacement;
  for (int k = 0; k < extra; ++k) {
    // A missing or malformed continuation byte ends the sequence without being consumed, so the
    // next call decodes it as a fresh lead byte.
    if (i >= text.size()) return kReplacement;
    auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (next & 0x3F);
    ++i;
  }
  // Example: C0 80 decodes to 0, below the minimum 0x80 for two bytes, so this overlong form gives
  // U+FFFD with both bytes consumed.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = decodeUtf8(text, i);
    // Example: U+1F600 minus 0x10000 is 0xF600, giving the high unit 0xD800 + 0x3D = 0xD83D and
    // the low unit 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // The reserve is a lower bound, since one UTF-16 unit can need up to three bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}
