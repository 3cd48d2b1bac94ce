// PKCS#11 tokens as certificate providers, through libp11 and p11-kit's proxy
// module (never a module directly: libp11 finalises what it loads, which with
// a shared module would break its other users in the process). The context is
// opened on first use and closed by the destructor; all calls run under one
// mutex. Keys handed out stay usable while the TokenProviders lives: the slot
// list is renewed (new tokens seen, tokens logged out) only while none is out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KestrelComponent/Identity.h"

namespace kestrel::providers {

struct TokenInfo {
  std::string label;   // token label, trailing blanks cut: the provider name
  std::string reader;  // slot description
};

struct TokenCertificate {
  X509Ptr certificate;
  std::string token;   // token label
  std::string reader;  // slot description
  std::string idHex;   // CKA_ID of the certificate object
};

class TokenProviders {
 public:
  TokenProviders();
  ~TokenProviders();
  TokenProviders(const TokenProviders&) = delete;
  TokenProviders& operator=(const TokenProviders&) = delete;

  // Present, initialised tokens in slot order (empty when p11-kit cannot be loaded).
  std::vector<TokenInfo> tokens();
  // Certificates on every token (public objects: no login).
  std::vector<TokenCertificate> certificates();

  // Logs in with pin (a token without login needs none) and gives the key
  // belonging to certificate on token. kProviderNotFound, kCertNotFound,
  // kWrongPin, kPinLocked.
  ErrorCode open(const std::string& token, X509* certificate, const std::string& pin, Identity* identity);
  // Removes the certificate and its key objects. A token that needs a login
  // and is not logged in yet needs pin.
  ErrorCode remove(const std::string& token, X509* certificate, const std::string& pin);
  // Generates an RSA key pair on token (EC: kNotSupported, libp11 0.4.12 has
  // no EC generation) and gives the private key for signing the request, the
  // token's own label and the new objects' id (hex).
  ErrorCode generateRequestKey(const std::string& token, const std::string& algorithm, int bits,
                               const std::string& pin, PkeyPtr* key, std::string* tokenLabel, std::string* idHex);
  // Stores the certificate on token next to the key pair with the id (hex).
  // kNoPendingRequest when the token or the key is gone, kAlreadyExists when
  // the certificate is there already.
  ErrorCode acceptCertificate(X509* certificate, const std::string& token, const std::string& idHex);
  // Stores key and certificate on token under one new id (the SHA-1 of the
  // public key), and the chain's certificates the token lacks. A token not
  // logged in needs pin. kProviderNotFound, kWrongPin, kPinLocked,
  // kAlreadyExists (certificate present), kFileError (the token refused).
  ErrorCode storeIdentity(const std::string& token, EVP_PKEY* key, X509* certificate,
                          const std::vector<X509*>& chain, const std::string& pin);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrel::providers
