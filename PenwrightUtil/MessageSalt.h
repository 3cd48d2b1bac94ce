// The secret salt mixed into every control-message digest. All programs of
// the suite must use the same 71 bytes, or their messages are refused.
//
// The built-in value is a fixed 71-byte string (bytes of 0x80 and above and
// control bytes, never a zero byte). Because a built-in secret is the same on
// every installation, a setting can replace it, looked up in this order:
//   1. the environment variable PENWRIGHT_MESSAGE_SALT: exactly 142
//      hexadecimal digits (71 bytes), none of the bytes zero;
//   2. the file "<user temporary folder>/PenwrightMessageSalt": exactly 71
//      bytes, no zero byte, read only when it passes the settings-file trust
//      rule (owned by the user or root, not writable by group or others).
// A setting that is present but malformed is ignored with a warning (its
// content is never logged) and the next source is used.
//
// The salt is read again for every digest, so all programs of one user agree
// as soon as the setting is in place; it is never transmitted.
#pragma once

#include <cstddef>

#include "PenwrightUtil/SecureText.h"

inline constexpr size_t kMessageSaltLength = 71;

// The salt in force: kMessageSaltLength bytes in a wiped buffer. Absent only
// when memory is exhausted.
SecureText messageSalt();
