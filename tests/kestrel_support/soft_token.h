// A private SoftHSM2 token for a test process: its own token folder and
// configuration file, announced through SOFTHSM2_CONF before anything in the
// process initialises PKCS#11 (p11-kit's proxy then serves it as a slot).
#pragma once

#include <string>

#include "kestrel_support/test_pki.h"

namespace kestrel_test {

class SoftToken {
 public:
  // Makes <folder>/tokens and <folder>/softhsm2.conf, sets SOFTHSM2_CONF and
  // initialises a token with label, user PIN and SO PIN.
  SoftToken(const std::string& folder, const std::string& label, const std::string& userPin,
            const std::string& soPin = "12345678");
  bool ok() const { return ok_; }
  const std::string& label() const { return label_; }

  // Stores the identity's private key and certificate on the token under the
  // object id (hex) and label. False on failure.
  bool store(const TestIdentity& identity, const std::string& idHex, const std::string& objectLabel);

 private:
  std::string folder_, label_, userPin_;
  bool ok_ = false;
};

}  // namespace kestrel_test
