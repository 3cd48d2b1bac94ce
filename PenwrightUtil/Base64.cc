/*
 * Encodes bytes to standard Base64 and decodes it leniently. Decoding makes two passes over the
 * same text with nextSymbol: the first counts usable symbols to size the result exactly, and the
 * second rebuilds bytes six bits at a time. Both passes stop at the same symbol because nextSymbol
 * depends only on the text and the position.
 */
#include "PenwrightUtil/Base64.h"

#include <cstdint>

#include "PenwrightUtil/Log.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, -1 for anything else.
int symbolValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Reads the next Base64 symbol at text[pos], undoing a left-over URL encoding
// of "+" or "/". Returns -1 at the end of the usable run; "%3D" is "=", which
// ends it as well.
int nextSymbol(std::string_view text, size_t& pos) {
  if (pos >= text.size()) return -1;
  unsigned char c = static_cast<unsigned char>(text[pos]);
  // Only "%2B" and "%2F" become symbols; "%3D" and any other % sequence fall through to -1 and end
  // the run.
  if (c == '%' && pos + 2 < text.size() && text[pos + 1] == '2') {
    if (text[pos + 2] == 'B') {
      pos += 3;
      return 62;
    }
    if (text[pos + 2] == 'F') {
      pos += 3;
      return 63;
    }
    return -1;
  }
  int value = symbolValue(c);
  if (value >= 0) ++pos;
  return value;
}

}  // namespace

// Every started group of 3 bytes gives 4 characters: 5 bytes give (5+2)/3*4 = 8.
size_t base64EncodedLength(size_t length) { return (length + 2) / 3 * 4; }

void base64EncodeInto(const void* bytes, size_t length, char* out) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = kAlphabet[(group >> 6) & 0x3F];
    *out++ = kAlphabet[group & 0x3F];
  }
  // A short last group is padded: 1 leftover byte gives two characters and "==", 2 give three
  // characters and "="; byte 0x4D ("M") encodes as "TQ==".
  size_t rest = length - i;
  if (rest == 0) return;
  uint32_t group = uint32_t{in[i]} << 16;
  if (rest == 2) group |= uint32_t{in[i + 1]} << 8;
  *out++ = kAlphabet[(group >> 18) & 0x3F];
  *out++ = kAlphabet[(group >> 12) & 0x3F];
  *out++ = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
  *out++ = '=';
}

SecureText base64Encode(const void* bytes, size_t length) {
  if (bytes == nullptr && length != 0) {
    logNullParameter("inputText", "Tool", __LINE__);
    return {};
  }
  SecureText out = SecureText::zeroed(base64EncodedLength(length));
  if (!out) {
    logToolMemoryFail(__LINE__);
    return out;
  }
  base64EncodeInto(bytes, length, out.data());
  return out;
}

SecureText base64Decode(const char* text) {
  if (text == nullptr) {
    logNullParameter("inputText", "Tool", __LINE__);
    return {};
  }
  return base64Decode(std::string_view(text));
}

SecureText base64Decode(std::string_view text) {
  // First pass: count the usable symbols so the result is allocated once.
  size_t symbols = 0;
  for (size_t pos = 0; nextSymbol(text, pos) >= 0;) ++symbols;

  size_t length = symbols / 4 * 3;
  // Leftover symbols carry partial bytes: 6 symbols give 3 bytes plus 1, e.g. "TWFuTQ" decodes to
  // "ManM".
  if (symbols % 4 == 2) length += 1;
  if (symbols % 4 == 3) length += 2;
  SecureText out = SecureText::zeroed(length);
  if (!out) {
    logToolMemoryFail(__LINE__);
    return out;
  }

  unsigned char* dst = out.bytes();
  size_t written = 0;
  uint32_t group = 0;
  size_t inGroup = 0;
  size_t pos = 0;
  for (size_t n = 0; n < symbols; ++n) {
    // nextSymbol cannot return -1 here, since the loop stops at the count from the first pass.
    group = (group << 6) | static_cast<uint32_t>(nextSymbol(text, pos));
    if (++inGroup == 4) {
      dst[written++] = static_cast<unsigned char>(group >> 16);
      dst[written++] = static_cast<unsigned char>(group >> 8);
      dst[written++] = static_cast<unsigned char>(group);
      group = 0;
      inGroup = 0;
    }
  }
  if (inGroup == 2) {
    // Two symbols hold 12 bits; the top 8 are the byte and the low 4 are dropped.
    dst[written++] = static_cast<unsigned char>(group >> 4);
  } else if (inGroup == 3) {
    // Three symbols hold 18 bits; shifting by 10 and by 2 takes the top 16 as two bytes and drops
    // the low 2.
    dst[written++] = static_cast<unsigned char>(group >> 10);
    dst[written++] = static_cast<unsigned char>(group >> 2);
  }
  return out;
}
