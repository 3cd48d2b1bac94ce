// CMS EnvelopedData for one recipient certificate, and opening an envelope
// with an identity's key. RSA recipients get RSA-OAEP with SHA-256 (PKCS#1
// v1.5 on request), EC recipients ECDH with the SHA-256 X9.63 KDF; content is
// AES-256-CBC, or AES-256-GCM as AuthEnvelopedData.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

// Flags bits of CAPIEncrypt / CAPICertEncrypt (and 0x10 of CAPIDecrypt).
inline constexpr int32_t kEnvelopeRsaPkcs1 = 0x1;   // RSA PKCS#1 v1.5 key transport instead of OAEP
inline constexpr int32_t kEnvelopeGcm = 0x2;        // AES-256-GCM, AuthEnvelopedData
inline constexpr int32_t kEnvelopeBase64 = 0x10;    // data in (encrypt) or out (decrypt) is Base64 of bytes

// Envelopes data for recipient; the DER as one-line Base64. kNotSupported
// for a recipient key that is neither RSA nor EC.
Status sealEnvelope(X509* recipient, std::string_view data, int32_t flags, std::string* base64);

// Opens an EnvelopedData or AuthEnvelopedData (Base64 DER or PEM) with
// identity. kBadFormat when it does not decode or decrypt (altered);
// kCertNotFound when identity is null or not one of its recipients.
Status openEnvelope(std::string_view text, const Identity* identity, SecretText* plain);

}  // namespace kestrel
