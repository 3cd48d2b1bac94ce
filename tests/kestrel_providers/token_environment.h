// What every test of this binary shares: the test PKI, a private SoftHSM2
// token announced (SOFTHSM2_CONF) before the first PKCS#11 use of the
// process, with identities stored on it, and small helpers.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "KestrelComponent/Identity.h"
#include "kestrel_support/test_pki.h"
#include "test_sandbox.h"

namespace kestrel_providers_test {

inline constexpr const char* kTokenLabel = "Penwright Token";
inline constexpr const char* kTokenPin = "1234";

// Identities on the token: subject CN, key type, object id.
struct TokenIdentityPlan {
  const char* commonName;
  const char* keyType;
  const char* idHex;
};
inline constexpr TokenIdentityPlan kTokenIdentities[] = {
    {"Token Alice", "RSA", "a1"},
    {"Token Bob", "EC", "b2"},
    {"Token Carol", "RSA", "c3"},  // the removal test deletes it
};

kestrel_test::TestPki& pki();
// Sandbox options with the folder name tag.
penwright_test::SandboxOptions sandboxOptions(const char* tag);
// False when the token could not be set up (the token tests then fail).
bool tokenReady();

kestrel::X509Ptr certificateFromDer(const std::string& der);
std::string commonName(X509* certificate);
std::vector<std::string> commonNames(const std::vector<kestrel::CertificateEntry>& entries);
// A PKCS#10 request for subject "CN=<commonName>" signed with key (DER).
std::string makeRequest(EVP_PKEY* key, const std::string& commonName);
// Signs a message with key and verifies it with the certificate's public key.
bool signsFor(EVP_PKEY* key, X509* certificate);

}  // namespace kestrel_providers_test
