// Protected values: AES-256-CBC with PKCS#7 padding over the text
// "PenwrightAESCBC" + value + NUL. Pages encrypt request values this way
// (under the request's share secret), and the service's value store keeps its
// values this way (under a key drawn at start).
#pragma once

#include <cstddef>
#include <cstdint>

#include "PenwrightUtil/SecureText.h"

// The text every protected plain text starts with.
inline constexpr char kAesPrefix[] = "PenwrightAESCBC";
inline constexpr size_t kAesPrefixLength = sizeof(kAesPrefix) - 1;

// Failure codes of aesDecrypt.
enum AesError : int32_t {
  AES_ERROR_BAD_PADDING = 64,   // last byte above 16, or the padding bytes differ
  AES_ERROR_BAD_LENGTH = 65,    // not a multiple of the block size
  AES_ERROR_EMPTY_INPUT = 336,  // no cipher bytes at all
};

// Installs the value store's process-wide 32-byte key and 16-byte IV (the
// service draws both from the system random generator at start). Until then
// aesEncryptWithPrefix refuses to run rather than encrypt under a known key.
void setValueStoreKey(const unsigned char* key, const unsigned char* iv);
// Wipes the value store's key and IV; aesEncryptWithPrefix refuses again.
void clearValueStoreKey();

// Encrypts "PenwrightAESCBC" + text + NUL under the value store key: L+1 bytes
// (L = length of the prefixed text) padded to 16 * (floor((L+1)/16) + 1).
// Returns the cipher bytes (size() of them), or absent on a null text, a
// missing store key or exhausted memory.
SecureText aesEncryptWithPrefix(const char* text);

// Decrypts length cipher bytes with a 32-byte key and a 16-byte IV and checks
// the PKCS#7 padding (a last byte of 0 passes and removes nothing). The result
// is the text up to its first NUL, with a leading "PenwrightAESCBC" removed
// when present. Absent on failure; the code (AesError) is logged as
// "Error code %d = 0x%X at %d line in AES" and stored in *errorCode when given
// (0 on success).
SecureText aesDecrypt(const unsigned char* cipher, size_t length, const unsigned char* key,
                      const unsigned char* iv, int32_t* errorCode = nullptr);
