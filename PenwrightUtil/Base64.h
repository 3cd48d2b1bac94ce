// Base64 as pages and the service exchange it: the standard alphabet with "="
// padding and no line breaks when encoding; a forgiving decoder for values
// that went through URL encoding.
//
// Both directions are ours rather than GnuTLS's: its encoder hands back a
// buffer it frees without wiping (results may be secret), and its decoder
// rejects what pages send (left-over %2B/%2F/%3D, trailing junk).
#pragma once

#include <cstddef>
#include <string_view>

#include "PenwrightUtil/SecureText.h"

// Characters base64Encode produces for length bytes (no terminator).
size_t base64EncodedLength(size_t length);

// Writes base64EncodedLength(length) characters to out (no terminator).
void base64EncodeInto(const void* bytes, size_t length, char* out);

// New text holding the encoding of length bytes; absent for null bytes with a
// non-zero length or when memory is exhausted.
SecureText base64Encode(const void* bytes, size_t length);

// Decodes text:
//  - "%2B", "%2F" and "%3D" (upper-case hex only) count as "+", "/" and "=";
//  - decoding takes the run of alphabet characters from the start and stops at
//    the first other character ("=", white space, "-", "_", NUL, ...);
//  - every 4 characters give 3 bytes; a final 2 give 1 byte, a final 3 give 2,
//    a final single character is ignored.
// The result holds the decoded bytes (size() of them) followed by a NUL.
// Absent for a null text (reported) or when memory is exhausted.
SecureText base64Decode(const char* text);
SecureText base64Decode(std::string_view text);
