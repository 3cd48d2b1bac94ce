// Fields of a certificate as texts, for the CAPICertGet* methods and for the
// signer information of a verification.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"

namespace kestrel {

enum class CertificateField { kSerialNumber, kDigest, kSubject, kIssuer, kNotBefore, kNotAfter };

// iFlags bit of CAPICertGetDigest: SHA-1 thumbprint instead of SHA-256.
inline constexpr int32_t kDigestSha1 = 0x1;

// The field of the certificate in text (Base64 DER or PEM). kBadFormat when
// it is not one certificate. flags matter only for the digest.
Status certificateField(std::string_view text, CertificateField field, int32_t flags, std::string* value);

// Serial number in upper-case hexadecimal ("-" in front when negative).
std::string serialText(const X509* certificate);
// Upper-case hexadecimal digest of the certificate's DER.
std::string digestText(X509* certificate, const EVP_MD* digest);
// "YYYY-MM-DD HH:MM:SS" in UTC; empty when the time cannot be read.
std::string timeText(const ASN1_TIME* time);

}  // namespace kestrel
