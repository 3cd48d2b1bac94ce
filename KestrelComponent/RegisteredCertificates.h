// Certificates of a token registered for the user (CAPIRegisterCertificate):
// copies kept in the component's private folder
// <common application data>/KESTREL/registered (0700), so the user's
// certificate list still shows them while the token is away (for choosing,
// and for encrypting to them). Each is "<sha256 of the certificate>.crt"
// (DER) with "<same>.token" beside it holding the token label; files 0600,
// written without following links. Keys are never copied.
#pragma once

#include <string>
#include <vector>

#include "KestrelComponent/Identity.h"

namespace kestrel::providers {

struct RegisteredCertificate {
  X509Ptr certificate;
  std::string token;  // label of the token it was copied from
  std::string hash;   // file name stem
};

class RegisteredCertificates {
 public:
  // Every registered certificate, in file name order.
  std::vector<RegisteredCertificate> list() const;
  // Replaces the registration of token by the certificates given. kFileError
  // when the folder cannot be written.
  ErrorCode replace(const std::string& token, const std::vector<X509*>& certificates);
  // Removes every certificate registered for token (label ignoring case);
  // kCertNotFound when there was none.
  ErrorCode removeToken(const std::string& token);
  // Removes one registered certificate by its hash.
  ErrorCode remove(const std::string& hash);
  // Removes the registered copy of certificate, if there is one.
  void removeCertificate(X509* certificate);
};

}  // namespace kestrel::providers
