/*
 * Hashes a NUL-terminated text with GnuTLS SHA-512 and renders the 64 digest bytes as upper-case
 * hex, high nibble first, so byte 0xA7 becomes "A7".
 */
#include "PenwrightUtil/Digest.h"

#include <cstring>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include "PenwrightUtil/Log.h"

std::optional<std::string> sha512Hex(const char* text) {
  if (text == nullptr) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  unsigned char digest[64];
  gnutls_hash_hd_t state = nullptr;
  // An init failure returns nullopt without logging.
  if (gnutls_hash_init(&state, GNUTLS_DIG_SHA512) < 0) return std::nullopt;
  bool hashed = gnutls_hash(state, text, std::strlen(text)) >= 0;
  // The hashing state lives inside the library and is released here; the
  // digest bytes we hold are wiped below.
  gnutls_hash_deinit(state, digest);
  if (!hashed) {
    explicit_bzero(digest, sizeof digest);
    return std::nullopt;
  }
  std::optional<std::string> hex;
  try {
    hex.emplace();
    hex->reserve(128);
    for (unsigned char byte : digest) {
      hex->push_back(kHex[byte >> 4]);
      hex->push_back(kHex[byte & 0x0F]);
    }
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    hex.reset();
  }
  // Reached both on success and after bad_alloc, so the raw digest is wiped in both cases.
  explicit_bzero(digest, sizeof digest);
  return hex;
}
