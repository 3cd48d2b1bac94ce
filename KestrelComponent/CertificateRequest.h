// Enrolment: a PKCS#10 request for a new key kept by a provider, the issued
// certificate installed next to that key, and the user's certificate picked
// out of what a CA sends back.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"

namespace kestrel {

inline constexpr const char* kRsaOid = "1.2.840.113549.1.1.1";
inline constexpr const char* kEcPublicKeyOid = "1.2.840.10045.2.1";
inline constexpr const char* kP256Oid = "1.2.840.10045.3.1.7";

// RSA sizes createPKCS10 accepts; CryptGenKey's convention puts the size in
// the upper 16 bits of GenKeyFlags (0 = the default).
inline constexpr int kDefaultRsaBits = 2048;
inline constexpr int kMinRsaBits = 1024;
inline constexpr int kMaxRsaBits = 8192;

struct RequestOptions {
  std::string provider;     // where the key is made; empty = the software store
  int32_t genKeyFlags = 0;  // RSA size in the upper 16 bits
  const EVP_MD* digest = nullptr;
};

// createPKCS10: a new key (oid "" or RSA: RSA; the EC public key or P-256 OID:
// EC P-256) and a request for dn signed with it, as one-line Base64 DER.
// kInvalidParameter for a bad dn or key size, kNotSupported for another oid,
// the provider's error when the key cannot be made.
Status createRequest(Providers& providers, std::string_view dn, std::string_view oid,
                     const RequestOptions& options, std::string* base64);

// acceptPKCS7 / CAPIAcceptPKCS7: installs the end-entity certificate of text
// (PKCS#7 certs-only or a certificate, Base64 DER or PEM) with the others as
// its chain. kBadFormat, or the provider's error (kNoPendingRequest, ...).
Status acceptIssued(Providers& providers, std::string_view text, bool deleteRequest, bool writeToToken);

// CAPIPKCS7GetUserCertificate: the end-entity certificate of text as Base64 DER.
Status issuedUserCertificate(std::string_view text, std::string* base64);

}  // namespace kestrel
