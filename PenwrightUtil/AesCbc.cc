/*
 * Runs one AES-256-CBC pass over whole blocks through GnuTLS, for both exported functions. Each
 * call makes a fresh cipher handle keyed with the given key and IV, processes the buffer in one
 * call and releases the handle, so no chaining state carries between calls.
 */
#include "PenwrightUtil/AesCbc.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

namespace {

bool runCbc(bool encrypt, const unsigned char* key, const unsigned char* iv, const unsigned char* in,
            size_t length, unsigned char* out) {
  if (length % kAesBlockSize != 0) return false;
  // Length 0 is accepted and returns true without touching the library or out.
  if (length == 0) return true;
  // GnuTLS only reads key and IV; the datum type is not const-qualified.
  gnutls_datum_t keyDatum{const_cast<unsigned char*>(key), static_cast<unsigned>(kAesKeySize)};
  gnutls_datum_t ivDatum{const_cast<unsigned char*>(iv), static_cast<unsigned>(kAesBlockSize)};
  gnutls_cipher_hd_t handle = nullptr;
  // The datums fix the sizes, so key must point to 32 bytes and iv to 16.
  if (gnutls_cipher_init(&handle, GNUTLS_CIPHER_AES_256_CBC, &keyDatum, &ivDatum) < 0) return false;
  int rc = encrypt ? gnutls_cipher_encrypt2(handle, in, length, out, length)
                   : gnutls_cipher_decrypt2(handle, in, length, out, length);
  gnutls_cipher_deinit(handle);  // also wipes the expanded key
  return rc >= 0;
}

}  // namespace

bool aesCbcEncryptRaw(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                      size_t length, unsigned char* out) {
  return runCbc(true, key, iv, in, length, out);
}

bool aesCbcDecryptRaw(const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                      size_t length, unsigned char* out) {
  return runCbc(false, key, iv, in, length, out);
}
