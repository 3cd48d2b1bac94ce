/*
 * Hex-encodes SHA-256 digests and DER-encodes certificates, the two steps that turn a certificate
 * into the name of its store file.
 */
#include "KestrelComponent/StoreHashes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace kestrel::providers {

// Each digest byte becomes two lower-case hex digits, high nibble first: byte 0xa7 gives "a7", so
// a 32-byte SHA-256 gives 64 characters.
std::string sha256Hex(const unsigned char* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string certificateDer(X509* certificate) {
  unsigned char* der = nullptr;
  // Given a null output pointer, i2d_X509 allocates the buffer itself; it is copied into the
  // string and released with OPENSSL_free.
  int length = i2d_X509(certificate, &der);
  if (length <= 0) return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

}  // namespace kestrel::providers
