// Certificate requests in the software store: a waiting key, the issued
// certificate accepted next to it, and what happens without one.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "KestrelComponent/Identity.h"
#include "store_fixture.h"
#include "token_environment.h"

namespace kestrel_providers_test {
namespace {

namespace fs = std::filesystem;

std::string publicKeyHash(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  int length = i2d_PUBKEY(key, &der);
  unsigned char digest[32];
  unsigned int digestLength = 0;
  EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < digestLength; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

struct RequestCase {
  const char* algorithm;
  int bits;
  bool deleteRequest;
};

void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.algorithm << " " << c.bits << (c.deleteRequest ? " delete request" : " keep request");
}

class RequestTest : public StoreTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTest, WaitingKeyMeetsItsCertificate) {
  const RequestCase& c = GetParam();
  kestrel::PkeyPtr key;
  ASSERT_EQ(providers_.generateRequestKey("", c.algorithm, c.bits, &key), kestrel::kOk);
  ASSERT_TRUE(key);
  std::string keyFile = storePath() + "/" + publicKeyHash(key.get()) + ".key";
  struct stat st {};
  ASSERT_EQ(::lstat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(penwright_test::readFileText(keyFile).find("-----BEGIN PRIVATE KEY-----"), std::string::npos);

  std::string cn = std::string("Request ") + c.algorithm;
  kestrel::X509Ptr issued = certificateFromDer(pki().signRequest(makeRequest(key.get(), cn)));
  ASSERT_TRUE(issued);
  kestrel::X509Ptr ca = certificateFromDer(pki().caDer());
  ASSERT_EQ(providers_.acceptCertificate(issued.get(), {ca.get()}, c.deleteRequest, false), kestrel::kOk);
  EXPECT_EQ(fs::exists(keyFile), !c.deleteRequest);

  std::vector<kestrel::CertificateEntry> found = providers_.find(inStore(cn));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(X509_cmp(found[0].certificate.get(), issued.get()), 0);

  // Stored without a password: the folder protects it, any PIN opens it.
  for (const char* pin : {"", "whatever"}) {
    kestrel::Identity identity;
    ASSERT_EQ(providers_.open(inStore(cn), pin, &identity), kestrel::kOk) << pin;
    EXPECT_TRUE(signsFor(identity.key.get(), issued.get()));
    ASSERT_EQ(identity.chain.size(), 1u);
    EXPECT_EQ(X509_cmp(identity.chain[0].get(), ca.get()), 0);
  }
  EXPECT_EQ(providers_.acceptCertificate(issued.get(), {}, c.deleteRequest, false), kestrel::kAlreadyExists);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, RequestTest,
                         ::testing::Values(RequestCase{"RSA", 2048, true}, RequestCase{"rsa", 0, false},
                                           RequestCase{"EC", 0, true}, RequestCase{"EC", 256, false}),
                         [](const ::testing::TestParamInfo<RequestCase>& info) {
                           return std::string(info.param.algorithm) + std::to_string(info.param.bits) +
                                  (info.param.deleteRequest ? "Delete" : "Keep");
                         });

TEST_F(StoreTest, AcceptWithoutWaitingKey) {
  kestrel_test::TestIdentity stranger = pki().issue("CN=Stranger,C=TW", "EC");
  kestrel::X509Ptr certificate = certificateFromDer(stranger.certificateDer);
  EXPECT_EQ(providers_.acceptCertificate(certificate.get(), {}, true, false), kestrel::kNoPendingRequest);
  EXPECT_EQ(providers_.acceptCertificate(nullptr, {}, true, false), kestrel::kInvalidParameter);

  // A waiting key of another request does not take it either.
  kestrel::PkeyPtr key;
  ASSERT_EQ(providers_.generateRequestKey("", "EC", 0, &key), kestrel::kOk);
  EXPECT_EQ(providers_.acceptCertificate(certificate.get(), {}, true, false), kestrel::kNoPendingRequest);
  EXPECT_TRUE(providers_.find(inStore("Stranger")).empty());
}

TEST_F(StoreTest, RequestKeyArguments) {
  struct Case {
    const char* provider;
    const char* algorithm;
    int bits;
    kestrel::ErrorCode expected;
  };
  const Case cases[] = {
      {"", "DSA", 2048, kestrel::kNotSupported},
      {"", "", 2048, kestrel::kNotSupported},
      {"", "RSA", 512, kestrel::kInvalidParameter},
      {"", "RSA", 100000, kestrel::kInvalidParameter},
      {"No Such Token", "RSA", 2048, kestrel::kProviderNotFound},
      {"kestrel software store", "EC", 0, kestrel::kOk},
  };
  for (const Case& c : cases) {
    kestrel::PkeyPtr key;
    EXPECT_EQ(providers_.generateRequestKey(c.provider, c.algorithm, c.bits, &key), c.expected)
        << c.provider << "/" << c.algorithm << "/" << c.bits;
    EXPECT_EQ(static_cast<bool>(key), c.expected == kestrel::kOk);
  }
  EXPECT_EQ(providers_.generateRequestKey("", "EC", 0, nullptr), kestrel::kInvalidParameter);
}

}  // namespace
}  // namespace kestrel_providers_test
