/*
 * Turns hex text into a wiped byte buffer, two characters per byte, with the first character
 * giving the high half through hexValue.
 */
#include "PenwrightUtil/Hex.h"

#include <cstring>

#include "PenwrightUtil/Log.h"

namespace {

unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 0;
}

}  // namespace

SecureText hexDecode(const char* text) {
  if (text == nullptr) {
    logNullParameter("inputText", "Tool", __LINE__);
    return {};
  }
  // "ABC" gives length 1 and byte 10*16+11 = 171; the C is never read.
  size_t length = std::strlen(text) / 2;
  SecureText out = SecureText::zeroed(length);
  if (!out) {
    logToolMemoryFail(__LINE__);
    return out;
  }
  unsigned char* dst = out.bytes();
  for (size_t i = 0; i < length; ++i) {
    dst[i] = static_cast<unsigned char>(hexValue(text[2 * i]) * 16 + hexValue(text[2 * i + 1]));
  }
  return out;
}
