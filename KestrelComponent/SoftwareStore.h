// The user's software store of signing identities (see Identity.h for the
// layout): PKCS#12 files as imported, each with its certificate beside it
// ("<sha256 of the certificate>.crt", DER) so certificates are listed without
// a password, keys waiting for their certificate and notes of request keys
// waiting on a token.
#pragma once

#include <string>
#include <vector>

#include "KestrelComponent/Identity.h"

namespace kestrel::providers {

struct StoredIdentity {
  X509Ptr certificate;
  std::string path;  // the .p12 file
};

class SoftwareStore {
 public:
  // Identities with a readable certificate, in file name order.
  std::vector<StoredIdentity> identities() const;

  // kBadFormat (not a PKCS#12, or no key with its certificate), kWrongPin,
  // kAlreadyExists, kFileError.
  ErrorCode importPkcs12(const std::string& der, const std::string& password);
  // Opens the identity stored at path (from identities()) with the password.
  ErrorCode open(const std::string& path, const std::string& password, Identity* identity) const;
  // Removes the identity's files; kCertNotFound when path is not a store identity.
  ErrorCode remove(const std::string& path);

  // A new key ("RSA" with bits, or "EC" P-256) saved as a waiting key.
  ErrorCode generateRequestKey(const std::string& algorithm, int bits, PkeyPtr* key);
  // kNoPendingRequest when no waiting key belongs to the certificate; else
  // stores the identity (PKCS#12 with an empty password) and, with
  // deleteRequest, drops the waiting key.
  ErrorCode acceptCertificate(X509* certificate, const std::vector<X509*>& chain, bool deleteRequest);

  // Keys generated on a token for a request are noted here
  // ("<sha256 of the public key>.token": the object id in hex, a line end,
  // the token label), so the issued certificate finds its token and object.
  ErrorCode noteTokenRequest(EVP_PKEY* key, const std::string& token, const std::string& idHex);
  bool findTokenRequest(EVP_PKEY* publicKey, std::string* token, std::string* idHex) const;
  void dropTokenRequest(EVP_PKEY* publicKey);
};

}  // namespace kestrel::providers
