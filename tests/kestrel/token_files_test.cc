// PKCS#12 files moved onto the SoftHSM token, and registered token
// certificates that stay listed while their token is away.
#include <gtest/gtest.h>

#include <dirent.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

// Returns the SHA-256 digest as lowercase hex, high nibble first, so 32 digest bytes give 64
// characters; a byte 0xC0 becomes "c0". The registered-certificate files are named by this value.
std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// Runs only when the SoftHSM token is ready, and hides DISPLAY for each test so the component
// cannot put up a PIN dialog and must take the PIN from an earlier login.
class TokenFiles : public ComponentTest {
 protected:
  void SetUp() override {
    if (!tokenReady()) GTEST_SKIP() << "SoftHSM token not available";
    // The value is saved before the unset; hadDisplay_ separates "was unset" from "was empty", so
    // TearDown restores only a variable that existed.
    const char* saved = std::getenv("DISPLAY");
    if (saved) savedDisplay_ = saved;
    hadDisplay_ = saved != nullptr;
    ::unsetenv("DISPLAY");  // no PIN dialog: a PIN must come from a login
  }
  void TearDown() override {
    if (hadDisplay_) ::setenv("DISPLAY", savedDisplay_.c_str(), 1);
  }

  // Hands back the component's own result code. If the component never writes it, the value stays
  // -1. The HRESULT is checked with EXPECT, so a failed call does not stop the test.
  LONG importToToken(const std::string& path, const std::string& password, const std::string& token) {
    LONG result = -1;
    EXPECT_EQ(component_->CAPIPFXImportSC(Text(path), Text(password), Text(token), 0, &result), S_OK);
    return result;
  }
  // A non-zero disable is passed straight through; RegisterAndUnregisterRoundTrip shows that it
  // unregisters.
  LONG registerToken(const std::string& provider, LONG disable = 0) {
    LONG result = -1;
    EXPECT_EQ(component_->CAPIRegisterCertificate(Text(provider), disable, &result), S_OK);
    return result;
  }
  LONG unregisterToken(const std::string& provider) {
    LONG result = -1;
    EXPECT_EQ(component_->CAPIUnRegisterCertificate(Text(provider), 0, &result), S_OK);
    return result;
  }
  // Yields nullopt when the component returns no BSTR, which is how the tests detect that no
  // certificate was found.
  std::optional<std::string> certificateOf(const std::string& provider, const std::string& subject) {
    BSTR result = nullptr;
    EXPECT_EQ(component_->CAPI_XGetUserCertificate(Text(provider), Text(subject), 0, 0, &result), S_OK);
    return take(result);
  }
  std::string registeredFolder() { return sandbox_.path("appdata/KESTREL/registered"); }

  bool hadDisplay_ = false;
  std::string savedDisplay_;
};

// The same PKCS#12 file is imported three times: first while logged out, then after a PIN
// signature has logged in, then again, so each import gives a different result.
TEST_F(TokenFiles, Pkcs12MovesOntoTheTokenAndSignsWithTheTokenPin) {
  kestrel_test::TestIdentity identity = pki().issue("CN=Card Import,O=Penwright Tests,C=TW", "RSA", 0xC0, -1, 365,
                                                    kPassword);
  std::string path = sandbox_.path("files/card.p12");
  penwright_test::writeFileText(path, identity.pkcs12);

  // Not logged in and no dialog to ask for the PIN.
  EXPECT_EQ(importToToken(path, kPassword, kTokenLabel), 5019);

  // A signature with the token PIN logs in; the import then needs no PIN.
  ASSERT_TRUE(sign("login", "Token Signer", 0, kTokenPin, "", kTokenLabel).has_value()) << errorCode();
  // The login comes from the earlier sign call with kTokenPin, so this import passes no token PIN.
  EXPECT_EQ(importToToken(path, kPassword, kTokenLabel), 0);
  // A second import of the same file is refused with a non-zero code.
  EXPECT_EQ(importToToken(path, kPassword, kTokenLabel), 5018);

  // The imported identity now signs through the token, using the token PIN and not the PKCS#12
  // password.
  std::optional<std::string> signature = sign("on the card", "Card Import", 0, kTokenPin, "", kTokenLabel);
  ASSERT_TRUE(signature.has_value()) << errorCode();
  EXPECT_EQ(verify(*signature, "on the card", 0, "Card Import"), 0);
  BSTR provider = nullptr;
  ASSERT_EQ(component_->CAPIUsrCertGetProvName(Text("Card Import"), 0, 0, &provider), S_OK);
  EXPECT_EQ(take(provider), kTokenLabel);

  // Exporting it is refused: the key lives on the token now.
  LONG exported = -1;
  ASSERT_EQ(component_->CAPIExportPKCS12(Text("Card Import"), 0, 0, Text("x"), Text(sandbox_.path("home")),
                                         Text("card.p12"), &exported),
            S_OK);
  EXPECT_EQ(exported, 5015);

  // Leave the token as it was for the other tests.
  LONG removed = -1;
  // The delete names the token label as provider together with the subject.
  ASSERT_EQ(component_->CAPIDeleteUsrCert(Text(kTokenLabel), Text("Card Import"), 0, 0, &removed), S_OK);
  EXPECT_EQ(removed, 0);
}

// Each bad request is tried with the same well-formed file, unless the case itself swaps the path.
// Afterwards the token must hold no "Card Bad" certificate, so no refused request left a partial
// import behind.
TEST_F(TokenFiles, TokenImportAnswersForBadRequests) {
  kestrel_test::TestIdentity identity = pki().issue("CN=Card Bad,O=Penwright Tests,C=TW", "RSA", 0xC0, -1, 365,
                                                    kPassword);
  std::string path = sandbox_.path("files/bad.p12");
  penwright_test::writeFileText(path, identity.pkcs12);
  // A file that exists but is not PKCS#12 must answer differently from a path that does not exist.
  penwright_test::writeFileText(sandbox_.path("files/junk.p12"), "junk");
  struct {
    const char* name;
    std::string path, password, token;
    LONG code;
  } cases[] = {
      {"unknown token", path, kPassword, "No Such Token", 5011},
      {"the software store", path, kPassword, "KESTREL Software Store", 5011},
      {"blank token", path, kPassword, " ", 5001},
      {"wrong password", path, "wrong", kTokenLabel, 5003},
      {"not a PKCS#12", sandbox_.path("files/junk.p12"), kPassword, kTokenLabel, 5009},
      {"missing file", sandbox_.path("files/none.p12"), kPassword, kTokenLabel, 5012},
      {"empty path", "", kPassword, kTokenLabel, 5001},
  };
  // Each case's name is streamed into the failure message, so a failure shows which row broke.
  for (const auto& c : cases) EXPECT_EQ(importToToken(c.path, c.password, c.token), c.code) << c.name;
  EXPECT_FALSE(certificateOf(kTokenLabel, "Card Bad").has_value());
}

// Registration must create the folder as 0700 and each file in it as 0600. The later calls then
// walk a register/unregister sequence and check each code.
TEST_F(TokenFiles, RegisterAndUnregisterRoundTrip) {
  ASSERT_EQ(registerToken(kTokenLabel), 0);
  struct stat st {};
  ASSERT_EQ(::stat(registeredFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int files = 0;
  DIR* dir = ::opendir(registeredFolder().c_str());
  ASSERT_NE(dir, nullptr);
  while (struct dirent* entry = ::readdir(dir)) {
    // Skips "." and ".." and any hidden file, so only the registration files are counted.
    if (entry->d_name[0] == '.') continue;
    ++files;
    ASSERT_EQ(::stat((registeredFolder() + "/" + entry->d_name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << entry->d_name;
  }
  ::closedir(dir);
  // The count of 4 is two identities times a .crt and a .token file each.
  EXPECT_EQ(files, 4) << "the certificates of the token's two identities, each with its note";
  // With the token present the token's own entry is what is found, once.
  EXPECT_TRUE(certificateOf(kTokenLabel, "Token Signer").has_value());

  // Registering again answers 0. Unregistering then succeeds once, and the repeat gives 5002
  // because nothing is left.
  EXPECT_EQ(registerToken(kTokenLabel), 0) << "registering again refreshes";
  EXPECT_EQ(unregisterToken(kTokenLabel), 0);
  EXPECT_EQ(unregisterToken(kTokenLabel), 5002);
  EXPECT_EQ(registerToken(kTokenLabel), 0);
  // After registering with disable 1, a plain unregister also gives 5002, which shows that the
  // disable flag already removed the registration.
  EXPECT_EQ(registerToken(kTokenLabel, 1), 0) << "a non-zero disable flag unregisters";
  EXPECT_EQ(unregisterToken(kTokenLabel), 5002);

  EXPECT_EQ(registerToken("No Such Token"), 5011);
  EXPECT_EQ(registerToken("KESTREL Software Store"), 5011);
  // A name of a single blank gives the same code as the empty name on the next line.
  EXPECT_EQ(registerToken(" "), 5001);
  EXPECT_EQ(unregisterToken(""), 5001);
}

// Builds a registration by hand for a token that is absent: a certificate file and a note holding
// the token name, both named by the certificate's SHA-256 hex.
TEST_F(TokenFiles, ARegisteredCertificateIsListedWhileItsTokenIsAway) {
  // A registration left by a token that is not plugged in now.
  kestrel_test::TestIdentity away = pki().issue("CN=Away Holder,O=Penwright Tests,C=TW", "RSA", 0xC0, -1, 365,
                                                "unused");
  ::mkdir(sandbox_.path("appdata/KESTREL").c_str(), 0700);
  ::mkdir(registeredFolder().c_str(), 0700);
  std::string hash = sha256Hex(away.certificateDer);
  penwright_test::writeFileText(registeredFolder() + "/" + hash + ".crt", away.certificateDer);
  penwright_test::writeFileText(registeredFolder() + "/" + hash + ".token", "Away Token");

  // The provider is asked for in lower case while the note says "Away Token", so the test expects
  // names to match without regard to case.
  EXPECT_EQ(certificateOf("away token", "Away Holder"), base64(away.certificateDer));
  BSTR provider = nullptr;
  ASSERT_EQ(component_->CAPIUsrCertGetProvName(Text("Away Holder"), 0, 0, &provider), S_OK);
  EXPECT_EQ(take(provider), "Away Token");
  // It can be chosen and encrypted to, but not signed with.
  BSTR envelope = nullptr;
  ASSERT_EQ(component_->CAPIEncrypt(Text("Away Holder"), 0, 0, Text("secret"), 0, 0, &envelope), S_OK);
  EXPECT_TRUE(take(envelope).has_value());
  // The certificate is listed but its key is on an absent token, so signing fails with 5011, the
  // same code an unknown token gives.
  EXPECT_FALSE(sign("x", "Away Holder", 0, "1234").has_value());
  EXPECT_EQ(errorCode(), 5011);

  // A certificate file that is not what its name says is ignored.
  penwright_test::writeFileText(registeredFolder() + "/" + std::string(64, 'a') + ".crt", away.certificateDer);
  penwright_test::writeFileText(registeredFolder() + "/" + std::string(64, 'a') + ".token", "Away Token");

  // The upper-case name still matches the registration. After the unregister, a lookup with an
  // empty provider finds nothing and reports 5002.
  EXPECT_EQ(unregisterToken("AWAY TOKEN"), 0);
  EXPECT_FALSE(certificateOf("", "Away Holder").has_value());
  EXPECT_EQ(errorCode(), 5002);
}

}  // namespace
}  // namespace kestrel_component_test
