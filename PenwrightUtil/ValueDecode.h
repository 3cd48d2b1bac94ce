// Undoing what a page did to a request value before sending it. Beside a key K
// a page may send flag keys; a flag is set when its value, cut to its first 7
// characters, equals "true" ignoring case. The first set flag, in this order,
// decides:
//   K_PenwrightEncryptFlag  the value is hex of AES-256-CBC cipher text (AES.h)
//                           under the first 32 bytes of "Penwright_share_secret"
//                           and the value IV below
//   K_PenwrightFlag         every backslash was written as "*"
//   K_PenwrightSlashFlag    every backslash was written as "==PenwrightSlash=="
//   K_PenwrightBase64Flag   the value is Base64 (Base64.h rules)
// With no flag set the value is returned as it is.
#pragma once

#include <cstddef>

#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/SecureText.h"
// kValueIv, the IV pages use to encrypt values, comes from the build setting
// PENWRIGHT_VALUE_IV, which also feeds the page-side library, so the two
// cannot drift apart. It is a shared constant, not a secret.
#include "PenwrightUtil/ValueIv.h"

// A share secret must hold at least this many bytes (the AES-256 key).
inline constexpr size_t kShareSecretMinLength = 32;

// The decoded value of key, or absent when decoding fails. A share secret
// shorter than 32 bytes is refused (absent, with a warning) rather than padded.
SecureText decodeJsonValue(const PenwrightJsonMap* map, const char* key, const char* rawValue);
// The same for a value already copied out of the map; with no flag set it is
// returned unchanged, binary contents and all.
SecureText decodeJsonValue(const PenwrightJsonMap* map, const char* key, SecureText rawValue);

// True when value, cut to its first 7 characters, equals "true" ignoring case.
bool isFlagValueSet(const char* value);
