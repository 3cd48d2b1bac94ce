// Plain signatures over the digest of a page's bytes (CAPIPureSignEx and
// CAPIPureSignUpdate): RSA PKCS#1 v1.5 or PSS, ECDSA as DER or r||s. The
// object keeps the identity that signed and the last signature.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"

namespace kestrel {

// iFlags bits of the raw signing calls.
inline constexpr int32_t kRawSignRsaPss = 0x1;       // RSA: PSS instead of PKCS#1 v1.5
inline constexpr int32_t kRawSignEcdsaPlain = 0x2;   // ECDSA: r||s instead of DER

// The digest iHashalg names: 0 the HashAlgorithm property, 2/3/4 (or the
// CALG_ numbers 0x800C/0x800D/0x800E) SHA-256/384/512. SHA-1 (1, 0x8004)
// gives kNotSupported, as does a property naming no digest; other numbers
// kInvalidParameter.
Status rawSignatureDigest(int32_t hashAlgorithm, std::string_view property, const EVP_MD** digest);

// The signature bytes over data. kNotSupported for a key that is neither RSA
// nor EC, kSignFailed when the key refuses.
Status rawSign(const Identity& identity, std::string_view data, const EVP_MD* digest, int32_t flags,
               std::string* signature);

// The identity of the last successful CAPIPureSignEx and the last signature.
class RawSigningSession {
 public:
  RawSigningSession() = default;
  ~RawSigningSession() { clear(); }
  RawSigningSession(const RawSigningSession&) = delete;
  RawSigningSession& operator=(const RawSigningSession&) = delete;

  // Signs with identity (opened by providers) and keeps it when that worked.
  Status sign(std::shared_ptr<Providers> providers, std::unique_ptr<Identity> identity, std::string_view data,
              const EVP_MD* digest, int32_t flags);
  // Signs again with the kept identity; kNoSignContext without one. The
  // identity stays whatever the outcome.
  Status update(std::string_view data, const EVP_MD* digest, int32_t flags);
  // Forgets the signature and the identity.
  void clear();
  // Forgets the signature only (an update that fails before signing).
  void dropSignature() { signature_.clear(); }

  // Base64 of the last signature; empty when the last call failed.
  const std::string& signature() const { return signature_; }
  // The kept identity's certificate, or null.
  X509* certificate() const { return identity_ ? identity_->certificate.get() : nullptr; }

 private:
  std::shared_ptr<Providers> providers_;  // declared first: released after the key
  std::unique_ptr<Identity> identity_;
  std::string signature_;
};

}  // namespace kestrel
