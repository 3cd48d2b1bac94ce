// Base64 and hex decoding of arbitrary text; what is encoded must decode back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PenwrightUtil/Base64.h"
#include "PenwrightUtil/Hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  // Arbitrary text must still give a result, and that result must be NUL-terminated just past its
  // size.
  SecureText decoded = base64Decode(text.c_str());
  if (!decoded) __builtin_trap();
  if (decoded.c_str()[decoded.size()] != '\0') __builtin_trap();
  SecureText hex = hexDecode(text.c_str());
  // Hex decoding must give half the length of the text up to its first NUL, so 7 characters give 3
  // bytes.
  if (!hex || hex.size() != std::string(text.c_str()).size() / 2) __builtin_trap();

  SecureText encoded = base64Encode(data, size);
  if (!encoded) __builtin_trap();
  SecureText back = base64Decode(encoded.c_str());
  // Encoding the raw bytes and decoding them again must give them back exactly, NUL bytes
  // included.
  if (!back || back.view() != std::string_view(text)) __builtin_trap();
  return 0;
}
