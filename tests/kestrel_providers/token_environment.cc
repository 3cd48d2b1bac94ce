/*
 * Sets up one private SoftHSM2 token per test binary, holding the identities in kTokenIdentities,
 * and provides the OpenSSL helpers the token tests share. A gtest global environment is registered
 * during static initialisation and runs SetUp before any test. SetUp makes a temporary folder,
 * creates the SoftToken there, then issues each planned identity from the shared pki() and stores
 * it on the token. Only when every step succeeds does it set the flag that tokenReady() reports.
 * TearDown releases the token and deletes the folder.
 */
#include "token_environment.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kestrel_support/soft_token.h"

namespace kestrel_providers_test {
namespace {

// Only the last line of a fully successful SetUp sets this; any early return leaves it false, and
// TokenTest then fails every test.
bool gTokenReady = false;

class TokenEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp rewrites the trailing six X characters in place, so the pattern must end with them
    // and be a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-token-XXXXXX").string();
    // On failure folder_ stays empty, so TearDown has nothing to remove.
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    // The SoftToken sets SOFTHSM2_CONF, and this runs before any test, so the variable is in place
    // before the code under test first uses PKCS#11.
    token_ = std::make_unique<kestrel_test::SoftToken>(folder_, kTokenLabel, kTokenPin);
    if (!token_->ok()) return;
    for (const TokenIdentityPlan& plan : kTokenIdentities) {
      kestrel_test::TestIdentity identity =
          pki().issue(std::string("CN=") + plan.commonName + ",O=Penwright Tests,C=TW", plan.keyType);
      // The subject is, for example, "CN=Token Alice" followed by the fixed O and C fields; the
      // first identity that fails to store ends SetUp, and the ones stored before it stay on the
      // token.
      if (!token_->store(identity, plan.idHex, plan.commonName)) return;
    }
    gTokenReady = true;
  }
  void TearDown() override {
    // The token object is released before its folder is deleted.
    token_.reset();
    if (!folder_.empty()) {
      // The error_code overload keeps a failed removal from throwing at exit.
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

 private:
  std::string folder_;
  std::unique_ptr<kestrel_test::SoftToken> token_;
};

// gtest takes ownership of the environment; the pointer is kept only so the registration runs at
// static initialisation.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new TokenEnvironment);

}  // namespace

kestrel_test::TestPki& pki() {
  // A function-local static: the CA is made on first call, here during SetUp, and every test then
  // shares it.
  static kestrel_test::TestPki instance;
  return instance;
}

bool tokenReady() { return gTokenReady; }

penwright_test::SandboxOptions sandboxOptions(const char* tag) {
  penwright_test::SandboxOptions options;
  options.tag = tag;
  return options;
}

kestrel::X509Ptr certificateFromDer(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // d2i_X509 advances p; bad or empty DER gives an empty X509Ptr.
  return kestrel::X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

std::string commonName(X509* certificate) {
  X509_NAME* name = X509_get_subject_name(certificate);
  // A start of -1 searches from the first entry, so the first CN is used; a subject with no CN
  // gives an empty string.
  int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (index < 0) return {};
  unsigned char* utf8 = nullptr;
  // ASN1_STRING_to_UTF8 allocates utf8, which must be released with OPENSSL_free.
  int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  if (length < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return out;
}

std::vector<std::string> commonNames(const std::vector<kestrel::CertificateEntry>& entries) {
  std::vector<std::string> names;
  // Names keep the order of entries; an entry whose certificate has no CN contributes "".
  for (const auto& entry : entries) names.push_back(commonName(entry.certificate.get()));
  return names;
}

std::string makeRequest(EVP_PKEY* key, const std::string& cn) {
  X509_REQ* request = X509_REQ_new();
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.data()),
                             static_cast<int>(cn.size()), -1, 0);
  X509_REQ_set_subject_name(request, name);
  X509_NAME_free(name);
  X509_REQ_set_pubkey(request, key);
  std::string der;
  // The request carries key's public half and is signed with key itself; if signing fails the
  // result is empty, and signRequest then returns empty too.
  if (X509_REQ_sign(request, key, EVP_sha256()) > 0) {
    unsigned char* out = nullptr;
    int length = i2d_X509_REQ(request, &out);
    if (length > 0) der.assign(reinterpret_cast<char*>(out), static_cast<size_t>(length));
    OPENSSL_free(out);
  }
  X509_REQ_free(request);
  // Clears leftovers so later OpenSSL error checks start from an empty queue.
  ERR_clear_error();
  return der;
}

bool signsFor(EVP_PKEY* key, X509* certificate) {
  // sizeof counts the terminating NUL, so the message signed is 16 bytes.
  static const unsigned char kMessage[] = "the signed text";
  unsigned char signature[1024];
  size_t signatureLength = sizeof signature;
  EVP_MD_CTX* sign = EVP_MD_CTX_new();
  bool ok = EVP_DigestSignInit(sign, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(sign, signature, &signatureLength, kMessage, sizeof kMessage) == 1;
  EVP_MD_CTX_free(sign);
  if (ok) {
    EVP_MD_CTX* verify = EVP_MD_CTX_new();
    // Verifies with the certificate's public key, so the result is true only when key is the
    // private half of that certificate's key.
    ok = EVP_DigestVerifyInit(verify, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(certificate)) == 1 &&
         EVP_DigestVerify(verify, signature, signatureLength, kMessage, sizeof kMessage) == 1;
    EVP_MD_CTX_free(verify);
  }
  ERR_clear_error();
  return ok;
}

}  // namespace kestrel_providers_test
