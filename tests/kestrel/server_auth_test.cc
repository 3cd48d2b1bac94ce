// Session settings: the page's server answers GetServerAuth's challenge with a
// CMS signature, which VerifyServerResponse checks once.
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <string>

#include "KestrelComponent/Errors.h"
#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

// What the server sends: a CMS SignedData over content, Base64 DER.
std::string serverSignature(const kestrel_test::TestIdentity& server, const std::string& content,
                            bool detached = false) {
  // BIO_new_mem_buf reads the strings in place, so they must outlive the BIOs, which are all freed
  // before the return.
  BIO* certBio = BIO_new_mem_buf(server.certificatePem.data(), static_cast<int>(server.certificatePem.size()));
  BIO* keyBio = BIO_new_mem_buf(server.keyPem.data(), static_cast<int>(server.keyPem.size()));
  X509* certificate = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  // With no extra certificates, CMS_sign still embeds the signer's certificate. CMS_BINARY keeps
  // the bytes from MIME line-ending conversion, and CMS_DETACHED leaves the content out.
  CMS_ContentInfo* cms = CMS_sign(certificate, key, nullptr, in, CMS_BINARY | (detached ? CMS_DETACHED : 0));
  unsigned char* der = nullptr;
  // If signing failed, length stays 0 and the result is an empty string, which the component
  // refuses as bad format.
  int length = cms ? i2d_CMS_ContentInfo(cms, &der) : 0;
  std::string out = length > 0 ? base64(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length))) : "";
  OPENSSL_free(der);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  EVP_PKEY_free(key);
  X509_free(certificate);
  BIO_free(keyBio);
  BIO_free(certBio);
  return out;
}

class ServerAuth : public ComponentTest {
 protected:
  // A missing challenge fails the expectation and comes back as an empty string, so the test can
  // go on.
  std::string challenge() {
    BSTR out = nullptr;
    EXPECT_EQ(component_->GetServerAuth(&out), S_OK);
    std::optional<std::string> text = take(out);
    EXPECT_TRUE(text);
    return text.value_or("");
  }
  // Only S_OK is expected from the call itself. The verdict is the LONG result, which starts at
  // -1.
  LONG answer(const std::string& response) {
    LONG result = -1;
    EXPECT_EQ(component_->VerifyServerResponse(Text(response), &result), S_OK);
    return result;
  }
  // path defaults to an empty string, which is passed as text rather than null.
  LONG init(const std::string& code, const std::string& path = "") {
    LONG result = -1;
    EXPECT_EQ(component_->Init(Text(code), Text(path), &result), S_OK);
    return result;
  }
};

TEST_F(ServerAuth, ChallengesAreFreshRandomBase64) {
  std::string first = challenge();
  std::string second = challenge();
  // 32 random bytes encode to 44 Base64 characters: eleven groups of four, the last padded with
  // one '='.
  EXPECT_EQ(first.size(), 44u);
  EXPECT_EQ(unbase64(first).size(), 32u);
  EXPECT_NE(first, second);
}

TEST_F(ServerAuth, ResponsesAreCheckedOnceAgainstTheLatestChallenge) {
  kestrel_test::TestIdentity server = pki().issue("CN=bank.example,O=Penwright Tests,C=TW", "RSA");
  kestrel_test::TestPki strangers;
  kestrel_test::TestIdentity impostor = strangers.issue("CN=bank.example,O=Elsewhere,C=TW", "EC");

  // Attached and detached signatures over the challenge are both answers.
  for (bool detached : {false, true}) {
    // Each pass asks for a new challenge and signs it with the trusted server's key.
    std::string response = serverSignature(server, challenge(), detached);
    EXPECT_EQ(answer(response), 0) << detached;
    // The first answer consumes the challenge, so the same response again finds no challenge to
    // check.
    EXPECT_EQ(answer(response), kestrel::kNoSignContext) << "replayed, detached " << detached;
  }

  // Two cases have an empty response and are told apart by code. The untrusted one is signed over
  // the current challenge inside the loop, and the other stays empty.
  struct Case {
    const char* name;
    std::string response;  // "" = made from the challenge by the test below
    LONG code;
  } cases[] = {
      {"signed another text", serverSignature(server, "not the challenge"), kestrel::kBadSignature},
      {"untrusted signer", "", kestrel::kUntrustedSigner},
      {"garbage", "bm90IGEgc2lnbmF0dXJl", kestrel::kBadFormat},
      {"empty", "", kestrel::kBadFormat},
  };
  for (const Case& c : cases) {
    // Each case gets its own challenge, which its wrong answer then uses up.
    std::string current = challenge();
    std::string response = c.response;
    // The impostor's certificate comes from another CA, so its signature is sound but its signer
    // is not trusted.
    if (c.code == kestrel::kUntrustedSigner) response = serverSignature(impostor, current);
    EXPECT_EQ(answer(response), c.code) << c.name;
    // Consumed by the wrong answer: the right one comes too late.
    EXPECT_EQ(answer(serverSignature(server, current)), kestrel::kNoSignContext) << c.name;
  }

  // An older challenge does not answer a newer one.
  std::string old = challenge();
  // The newer challenge replaces the older one while staying outstanding. An answer to the old one
  // is therefore checked and fails as a bad signature, rather than finding no challenge.
  challenge();
  EXPECT_EQ(answer(serverSignature(server, old)), kestrel::kBadSignature);
}

TEST_F(ServerAuth, InitNamesTheServer) {
  kestrel_test::TestIdentity server = pki().issue("CN=bank.example,O=Penwright Tests,C=TW", "RSA");
  // With no challenge issued, any response is refused with kNoSignContext.
  EXPECT_EQ(answer(serverSignature(server, "anything")), kestrel::kNoSignContext);

  // The server's CN=bank.example does not match the name Init set, so its otherwise good answer is
  // a subject mismatch.
  ASSERT_EQ(init("CN=other.example", "/etc/passwd"), 0);
  EXPECT_EQ(answer(serverSignature(server, challenge())), kestrel::kSubjectMismatch);
  // Attribute name and value are both compared without regard to case.
  ASSERT_EQ(init("cn=BANK.example"), 0);
  EXPECT_EQ(answer(serverSignature(server, challenge())), 0);

  // Init drops an outstanding challenge.
  std::string pending = challenge();
  ASSERT_EQ(init(""), 0);
  EXPECT_EQ(answer(serverSignature(server, pending)), kestrel::kNoSignContext);

  // 0xD800 is a high surrogate with no low surrogate after it, so the text is not valid UTF-16.
  // The array ends in 0 because SysAllocString copies up to the terminator.
  const char16_t lone[] = {u'a', 0xD800, 0};
  BSTR invalid = SysAllocString(reinterpret_cast<const OLECHAR*>(lone));
  LONG result = -1;
  EXPECT_EQ(component_->Init(invalid, nullptr, &result), S_OK);
  // Invalid text is refused through the result, while the HRESULT stays S_OK.
  EXPECT_EQ(result, kestrel::kInvalidParameter);
  SysFreeString(invalid);
}

}  // namespace
}  // namespace kestrel_component_test
