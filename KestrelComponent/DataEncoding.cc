/*
 * Converts a BSTR into raw bytes by a named encoding. encodingByName matches the name without
 * regard to ASCII case, and encodedBytes transcodes to UTF-8, copies UTF-16 code units or decodes
 * Base64 or hex. An unknown name or undecodable text yields kInvalidParameter.
 */
#include "KestrelComponent/DataEncoding.h"

#include <algorithm>
#include <string>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/BstrText.h"

namespace kestrel {
namespace {

enum class Encoding { kUtf8, kUtf16Le, kBase64, kHex, kUnknown };

Encoding encodingByName(std::string_view name) {
  std::string key(name);
  // Only ASCII a to z are upper-cased, so "utf-8" and "Utf8" match, while other bytes are compared
  // as they are.
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  // An empty encoding name means UTF-8.
  if (key.empty() || key == "UTF-8" || key == "UTF8") return Encoding::kUtf8;
  if (key == "UTF-16LE" || key == "UNICODE") return Encoding::kUtf16Le;
  if (key == "BASE64") return Encoding::kBase64;
  if (key == "HEX") return Encoding::kHex;
  return Encoding::kUnknown;
}

}  // namespace

Status encodedBytes(BSTR text, std::string_view encoding, SecretText* bytes) {
  // The output is wiped first, so a failure leaves no partly decoded bytes.
  bytes->wipe();
  switch (encodingByName(encoding)) {
    case Encoding::kUtf8:
      return utf8FromBstr(text, bytes) ? Status() : Status(kInvalidParameter);
    case Encoding::kUtf16Le: {
      // Each UTF-16 unit is written low byte first; for example U+00E9 becomes the bytes E9 00.
      UINT units = SysStringLen(text);
      bytes->value().reserve(size_t{units} * 2);
      for (UINT i = 0; i < units; ++i) {
        bytes->value().push_back(static_cast<char>(text[i] & 0xFF));
        bytes->value().push_back(static_cast<char>(text[i] >> 8));
      }
      return {};
    }
    case Encoding::kBase64:
    case Encoding::kHex: {
      SecretText letters;
      if (!utf8FromBstr(text, &letters)) return kInvalidParameter;
      // The letter count is reserved as an upper bound on the decoded length.
      bytes->value().reserve(letters.value().size());
      bool ok = encodingByName(encoding) == Encoding::kBase64 ? base64Decode(letters.value(), &bytes->value())
                                                              : hexDecode(letters.value(), &bytes->value());
      return ok ? Status() : Status(kInvalidParameter);
    }
    case Encoding::kUnknown:
      break;
  }
  return kInvalidParameter;
}

}  // namespace kestrel
