// Store files are named by the SHA-256 (lower-case hex) of what they hold, so
// the software store and the registered certificates hash the same way.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <string>

namespace kestrel::providers {

// Lower-case hex SHA-256 of the bytes; empty when the digest fails.
std::string sha256Hex(const unsigned char* data, size_t size);
inline std::string sha256Hex(const std::string& bytes) {
  return sha256Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The certificate's DER; empty when it cannot be encoded.
std::string certificateDer(X509* certificate);

}  // namespace kestrel::providers
