// Bytes as text: standard Base64 (RFC 4648, with padding) and hexadecimal,
// through OpenSSL's EVP codecs.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// Base64 of bytes on one line (no line breaks).
std::string base64Encode(std::string_view bytes);

// Decodes standard Base64; white space (space, tab, CR, LF) anywhere is
// ignored. False for any other character, a length that is not a multiple of
// four, or padding anywhere but at the end. out is replaced; on failure it is
// left empty.
bool base64Decode(std::string_view text, std::string* out);

// Upper-case hexadecimal, two digits per byte, no separators.
std::string hexEncode(std::string_view bytes);

// Decodes hexadecimal digits in either letter case, an even count of them and
// nothing else. False otherwise (out left empty).
bool hexDecode(const std::string& text, std::string* out);

}  // namespace kestrel
