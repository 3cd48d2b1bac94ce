// Raw AES-256-CBC (FIPS 197, NIST SP 800-38A) through GnuTLS, without padding.
// The padded, prefixed forms the suite exchanges are in AES.h.
#pragma once

#include <cstddef>

constexpr size_t kAesKeySize = 32;
constexpr size_t kAesBlockSize = 16;

// Encrypts or decrypts length bytes (a multiple of 16) from in to out (which
// may be the same buffer) with a 32-byte key and a 16-byte IV. False when the
// length is not a multiple of 16 or the cipher cannot be set up.
bool aesCbcEncryptRaw(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                      size_t length, unsigned char* out);
bool aesCbcDecryptRaw(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                      size_t length, unsigned char* out);
