// The bytes a page means by a text and an encoding name (bEncoding):
//   "" / "UTF-8" / "UTF8"    the UTF-8 bytes of the text
//   "UTF-16LE" / "UNICODE"   the text's UTF-16 code units, little-endian
//   "BASE64"                 the text decoded as Base64
//   "HEX"                    the text decoded as hexadecimal
// Names ignore letter case.
#pragma once

#include <string_view>

#include "com/bstr.h"
#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

// kInvalidParameter for an unknown encoding, a text that is not valid UTF-16
// (UTF-8) or not valid Base64 / hexadecimal.
Status encodedBytes(BSTR text, std::string_view encoding, SecretText* bytes);

}  // namespace kestrel
