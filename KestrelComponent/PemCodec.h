// CAPIEncode / CAPIDecode: a text carried as Base64 of its UTF-8 bytes, bare
// (one line) or as a PEM block with a title.
#pragma once

#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

// Empty title: Base64 on one line. The empty text encodes to the empty text,
// with or without a title. Otherwise "-----BEGIN <title>-----\n",
// lines of 64 characters, "-----END <title>-----\n". kInvalidParameter for a
// title that is not printable ASCII or contains "-----".
Status pemEncode(std::string_view utf8, std::string_view title, std::string* encoded);

// Accepts a PEM block or bare Base64. With a title, a PEM block must carry
// exactly that title. kBadFormat when the text does not decode or the bytes
// are not UTF-8; kInvalidParameter for a bad title.
Status pemDecode(std::string_view encoded, std::string_view title, SecretText* utf8);

}  // namespace kestrel
