// PKCS#11 tokens as providers: the private SoftHSM2 token of this test
// process, served through p11-kit's proxy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KestrelComponent/Identity.h"
#include "test_sandbox.h"
#include "token_environment.h"

namespace kestrel_providers_test {
namespace {

// The token and its objects live for the whole process, but each test gets a fresh sandbox and
// Providers, so objects one test adds or deletes are still seen by later tests.
class TokenTest : public ::testing::Test {
 protected:
  // An ASSERT failing in SetUp keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(tokenReady()) << "the SoftHSM2 token could not be set up"; }

  // Restricts a selection to the token, named by its label.
  static kestrel::Selection onToken(const std::string& subject) {
    kestrel::Selection selection;
    selection.provider = kTokenLabel;
    selection.subject = subject;
    return selection;
  }

  // Declared before providers_, so members are built in that order and the sandbox exists when
  // Providers is constructed.
  penwright_test::TestSandbox sandbox_{sandboxOptions("kestrel-token")};
  kestrel::Providers providers_;
};

TEST_F(TokenTest, TokenIsListedAfterTheStore) {
  std::vector<std::string> names = providers_.providerNames();
  ASSERT_FALSE(names.empty());
  // The software provider is expected first, ahead of any token.
  EXPECT_EQ(names[0], kestrel::kSoftwareProviderName);
  EXPECT_NE(std::find(names.begin(), names.end(), kTokenLabel), names.end());
}

TEST_F(TokenTest, FindsTokenCertificatesWithProviderReaderAndId) {
  // The subject is given in lower case; the test expects it to match "Token Alice" anyway.
  std::vector<kestrel::CertificateEntry> found = providers_.find(onToken("token alice"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].provider, kTokenLabel);
  // The location is the object id the environment stored, "a1".
  EXPECT_EQ(found[0].location, "a1");
  ASSERT_FALSE(found[0].reader.empty());
  std::string reader = found[0].reader;

  struct Case {
    const char* what;
    kestrel::Selection selection;
    bool found;
  };
  kestrel::Selection anyProvider;
  anyProvider.subject = "TOKEN BOB";
  kestrel::Selection labelCase = onToken("Token Bob");
  // Provider label in different case is still expected to match.
  labelCase.provider = "penwright TOKEN";
  kestrel::Selection byReader = onToken("Token Bob");
  // Only the first seven characters of the reader name; the test expects a leading part to be
  // enough.
  byReader.reader = reader.substr(0, 7);
  kestrel::Selection otherReader = onToken("Token Bob");
  otherReader.reader = "No Such Reader";
  kestrel::Selection readerList = onToken("Token Bob");
  // A list matches when any one of its readers matches.
  readerList.readers = {"No Such Reader", reader};
  kestrel::Selection otherReaders = onToken("Token Bob");
  otherReaders.readers = {"No Such Reader", "Another"};
  kestrel::Selection storeOnly = onToken("Token Bob");
  // The software provider alone; token certificates must not appear there.
  storeOnly.provider = kestrel::kSoftwareProviderName;
  const Case cases[] = {
      {"all providers", anyProvider, true},         {"label in another case", labelCase, true},
      {"reader part", byReader, true},              {"other reader", otherReader, false},
      {"reader list", readerList, true},            {"other readers", otherReaders, false},
      {"the store has no token certificate", storeOnly, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = commonNames(providers_.find(c.selection));
    // A case that should find nothing expects an empty vector.
    EXPECT_EQ(names, c.found ? std::vector<std::string>{"Token Bob"} : std::vector<std::string>{}) << c.what;
  }
}

TEST_F(TokenTest, OpenWithTheRightPinGivesAKeyThatSigns) {
  // One RSA identity and one EC identity.
  for (const char* cn : {"Token Alice", "Token Bob"}) {
    kestrel::Identity identity;
    ASSERT_EQ(providers_.open(onToken(cn), kTokenPin, &identity), kestrel::kOk) << cn;
    ASSERT_TRUE(identity.key && identity.certificate) << cn;
    EXPECT_EQ(commonName(identity.certificate.get()), cn);
    EXPECT_EQ(identity.provider, kTokenLabel);
    EXPECT_TRUE(signsFor(identity.key.get(), identity.certificate.get())) << cn;
  }
}

TEST_F(TokenTest, WrongPinIsRefused) {
  kestrel::Identity identity;
  EXPECT_EQ(providers_.open(onToken("Token Alice"), "0000", &identity), kestrel::kWrongPin);
  EXPECT_FALSE(identity.key);
  EXPECT_EQ(providers_.open(onToken("Token Alice"), "", &identity), kestrel::kWrongPin);
  // The right PIN followed by a NUL and '9' has length 6; it is expected to be refused, so the PIN
  // must not be compared as a C string cut at the NUL.
  EXPECT_EQ(providers_.open(onToken("Token Alice"), std::string(kTokenPin) + std::string("\0" "9", 2), &identity),
            kestrel::kWrongPin);
  // After three refusals the right PIN still works, so these refusals do not lock the token.
  ASSERT_EQ(providers_.open(onToken("Token Alice"), kTokenPin, &identity), kestrel::kOk);
  EXPECT_TRUE(signsFor(identity.key.get(), identity.certificate.get()));
}

// While a key is out the token stays logged in, and libp11 would accept any
// PIN without asking the token: the PIN is compared with the one that logged
// in, and after one wrong PIN the token stays closed until the keys are back.
TEST_F(TokenTest, WrongPinWhileLoggedInClosesTheTokenUntilKeysAreBack) {
  kestrel::Identity first;
  ASSERT_EQ(providers_.open(onToken("Token Alice"), kTokenPin, &first), kestrel::kOk);
  kestrel::Identity second;
  ASSERT_EQ(providers_.open(onToken("Token Bob"), kTokenPin, &second), kestrel::kOk);
  EXPECT_TRUE(signsFor(second.key.get(), second.certificate.get()));

  kestrel::Identity refused;
  // Alice and Bob keys are still out, so the token is logged in and this wrong PIN is caught by
  // comparing it with the PIN that logged in.
  EXPECT_EQ(providers_.open(onToken("Token Alice"), "0000", &refused), kestrel::kWrongPin);
  EXPECT_FALSE(refused.key);
  // Even the right PIN is refused now, because the token stays closed while keys are out.
  EXPECT_EQ(providers_.open(onToken("Token Alice"), kTokenPin, &refused), kestrel::kWrongPin);
  EXPECT_TRUE(signsFor(first.key.get(), first.certificate.get()));  // keys out still work

  // Replacing both identities returns their keys, which reopens the token to the right PIN.
  first = kestrel::Identity();
  second = kestrel::Identity();
  ASSERT_EQ(providers_.open(onToken("Token Alice"), kTokenPin, &refused), kestrel::kOk);
  EXPECT_TRUE(signsFor(refused.key.get(), refused.certificate.get()));
}

TEST_F(TokenTest, KeysStayUsableWhileTheProvidersLives) {
  kestrel::Identity alice;
  ASSERT_EQ(providers_.open(onToken("Token Alice"), kTokenPin, &alice), kestrel::kOk);
  // Work that lists slots, certificates and keys again.
  providers_.providerNames();
  // An empty selection lists every provider's certificates.
  providers_.find(kestrel::Selection{});
  kestrel::Identity bob;
  ASSERT_EQ(providers_.open(onToken("Token Bob"), kTokenPin, &bob), kestrel::kOk);
  kestrel::PkeyPtr requestKey;
  // Key generation on the token between the two opens must not disturb the keys already out.
  ASSERT_EQ(providers_.generateRequestKey(kTokenLabel, "RSA", 2048, &requestKey, kTokenPin), kestrel::kOk);
  providers_.find(kestrel::Selection{});

  EXPECT_TRUE(signsFor(alice.key.get(), alice.certificate.get()));
  EXPECT_TRUE(signsFor(bob.key.get(), bob.certificate.get()));
}

TEST_F(TokenTest, RequestKeyOnTheTokenMeetsItsCertificate) {
  kestrel::PkeyPtr key;
  // Lower-case label: the provider lookup is expected to ignore case here too.
  ASSERT_EQ(providers_.generateRequestKey("penwright token", "RSA", 2048, &key, kTokenPin), kestrel::kOk);
  ASSERT_TRUE(key);
  // signRequest returns empty unless the request signature verifies, and then issued is null; so
  // this checks that the token key really signs.
  kestrel::X509Ptr issued = certificateFromDer(pki().signRequest(makeRequest(key.get(), "Token Request")));
  ASSERT_TRUE(issued) << "the request signed by the token key did not verify";
  kestrel::X509Ptr ca = certificateFromDer(pki().caDer());
  ASSERT_EQ(providers_.acceptCertificate(issued.get(), {ca.get()}, true, true), kestrel::kOk);
  // The same certificate offered again is expected to be refused as already present.
  EXPECT_EQ(providers_.acceptCertificate(issued.get(), {}, true, true), kestrel::kAlreadyExists);
  // The note that led the certificate to its token is gone with deleteRequest.
  for (const auto& entry : std::filesystem::directory_iterator(sandbox_.path("appdata/KESTREL/store")))
    EXPECT_NE(entry.path().extension(), ".token") << entry.path();

  std::vector<kestrel::CertificateEntry> found = providers_.find(onToken("Token Request"));
  ASSERT_EQ(found.size(), 1u);
  kestrel::Identity identity;
  ASSERT_EQ(providers_.open(onToken("Token Request"), kTokenPin, &identity), kestrel::kOk);
  // Checks that the key opened from the token matches the certificate the CA issued.
  EXPECT_TRUE(signsFor(identity.key.get(), issued.get()));
}

TEST_F(TokenTest, RequestKeyErrors) {
  struct Case {
    const char* what;
    const char* algorithm;
    const char* pin;
    kestrel::ErrorCode expected;
  };
  // The cases share one Providers and run in order; the first runs before any login in this test.
  const Case cases[] = {
      {"no PIN before any login", "RSA", "", kestrel::kWrongPin},
      {"wrong PIN", "RSA", "0000", kestrel::kWrongPin},
      {"EC generation is not available on tokens", "EC", kTokenPin, kestrel::kNotSupported},
      {"unknown algorithm", "DSA", kTokenPin, kestrel::kNotSupported},
  };
  for (const Case& c : cases) {
    kestrel::PkeyPtr key;
    EXPECT_EQ(providers_.generateRequestKey(kTokenLabel, c.algorithm, 2048, &key, c.pin), c.expected) << c.what;
    // No key may be handed out on any error.
    EXPECT_FALSE(key) << c.what;
  }
}

TEST_F(TokenTest, RemoveDeletesCertificateAndKey) {
  // Without a PIN, and with nothing logged in, removal is refused and the certificate stays.
  EXPECT_EQ(providers_.remove(onToken("Token Carol")), kestrel::kWrongPin);  // no PIN, not logged in
  ASSERT_EQ(providers_.find(onToken("Token Carol")).size(), 1u);

  // Carol is gone from the shared token for the rest of the process.
  EXPECT_EQ(providers_.remove(onToken("Token Carol"), kTokenPin), kestrel::kOk);
  EXPECT_TRUE(providers_.find(onToken("Token Carol")).empty());
  kestrel::Identity identity;
  EXPECT_EQ(providers_.open(onToken("Token Carol"), kTokenPin, &identity), kestrel::kCertNotFound);
  // Removing again finds nothing.
  EXPECT_EQ(providers_.remove(onToken("Token Carol"), kTokenPin), kestrel::kCertNotFound);
  // The others stay.
  EXPECT_EQ(providers_.find(onToken("Token Alice")).size(), 1u);
}

TEST_F(TokenTest, UnknownTokenIsReported) {
  kestrel::Selection selection = onToken("Token Alice");
  selection.provider = "No Such Token";
  kestrel::Identity identity;
  // An unknown token label reports the provider, while an unknown subject on a known token reports
  // the certificate.
  EXPECT_EQ(providers_.open(selection, kTokenPin, &identity), kestrel::kProviderNotFound);
  EXPECT_EQ(providers_.open(onToken("Nobody"), kTokenPin, &identity), kestrel::kCertNotFound);
}

}  // namespace
}  // namespace kestrel_providers_test
