// Signing through CAPISign / CAPISignEx / CAPISignUpdate and verification
// through CAPIVerify, with identities imported into the software store.
#include <openssl/cms.h>
#include <openssl/x509.h>

#include <ctime>

#include "KestrelComponent/Errors.h"
#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

using kestrel::ErrorCode;

// The signature's SignedData, for looking inside it.
struct Signed {
  // If the bytes do not parse, cms stays null, and every test checks for that before using it.
  explicit Signed(const std::string& signatureBase64) {
    std::string der = unbase64(signatureBase64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_CMS_ContentInfo advances p, so it is given its own pointer into der.
    cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  }
  // Signed owns cms and frees it here, once.
  ~Signed() { CMS_ContentInfo_free(cms); }
  // Only the first SignerInfo is examined.
  CMS_SignerInfo* signer() const { return sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0); }
  int certificateCount() const {
    // CMS_get1_certs returns a new stack holding a reference to each certificate, so both the
    // stack and the references are released after counting.
    STACK_OF(X509)* certificates = CMS_get1_certs(cms);
    int count = sk_X509_num(certificates);
    sk_X509_pop_free(certificates, X509_free);
    return count;
  }
  CMS_ContentInfo* cms = nullptr;
};

// flags go to sign unchanged, and bit 0x1 asks for a detached signature.
struct SignCase {
  const char* name;
  const char* keyType;
  LONG flags;
};

class SignVerifyCases : public ComponentTest, public ::testing::WithParamInterface<SignCase> {};

TEST_P(SignVerifyCases, SignsAndVerifies) {
  const SignCase& c = GetParam();
  importNew("CN=Alice Signer,O=Penwright Tests,C=TW", c.keyType);
  std::string data = "pay 100 to Bob \xE2\x9C\x93";
  // The lower-case subject still finds "Alice Signer", so the subject search ignores case.
  std::optional<std::string> signature = sign(data, "alice signer", c.flags);
  ASSERT_TRUE(signature.has_value()) << "error " << errorCode();
  EXPECT_EQ(errorCode(), 0);
  // The Base64 signature comes back on a single line, with no CR or LF.
  EXPECT_EQ(signature->find_first_of("\r\n"), std::string::npos);

  Signed parsed(*signature);
  ASSERT_NE(parsed.cms, nullptr);
  // The signature is detached exactly when bit 0x1 is set.
  EXPECT_EQ(CMS_is_detached(parsed.cms) == 1, (c.flags & 0x1) != 0);

  EXPECT_EQ(verify(*signature, data), 0);
  if (!(c.flags & 0x1)) {
    EXPECT_EQ(verify(*signature, ""), 0) << "attached content verifies on its own";
  }
  // One appended byte must break the signature. The failure must show alike in the result, in
  // errorCode and in GetErrorSignature.
  EXPECT_EQ(verify(*signature, data + "!"), kestrel::kBadSignature);
  EXPECT_EQ(errorCode(), kestrel::kBadSignature);
  LONG signatureResult = -1;
  EXPECT_EQ(component_->GetErrorSignature(&signatureResult), S_OK);
  EXPECT_EQ(signatureResult, kestrel::kBadSignature);
}

// Flags 3 combines the detached bit with 0x2, which keeps only the signer's certificate, as the
// chain test shows. Test names come from SignCase::name.
INSTANTIATE_TEST_SUITE_P(Kinds, SignVerifyCases,
                         ::testing::Values(SignCase{"RsaAttached", "RSA", 0}, SignCase{"RsaDetached", "RSA", 1},
                                           SignCase{"EcAttached", "EC", 0}, SignCase{"EcDetached", "EC", 1},
                                           SignCase{"RsaDetachedSignerOnly", "RSA", 3}),
                         [](const ::testing::TestParamInfo<SignCase>& info) { return info.param.name; });

TEST_F(ComponentTest, SignatureCarriesSigningCertificateV2AndChain) {
  importNew("CN=Alice,O=Penwright Tests,C=TW");
  std::optional<std::string> withChain = sign("text", "Alice");
  std::optional<std::string> signerOnly = sign("text", "Alice", 0x2);
  ASSERT_TRUE(withChain && signerOnly);

  Signed parsed(*withChain);
  ASSERT_NE(parsed.cms, nullptr);
  // The signer must carry signing-certificate-v2 and a signing time, but not the older
  // signing-certificate attribute.
  EXPECT_GE(CMS_signed_get_attr_by_NID(parsed.signer(), NID_id_smime_aa_signingCertificateV2, -1), 0);
  EXPECT_LT(CMS_signed_get_attr_by_NID(parsed.signer(), NID_id_smime_aa_signingCertificate, -1), 0);
  EXPECT_GE(CMS_signed_get_attr_by_NID(parsed.signer(), NID_pkcs9_signingTime, -1), 0);
  // By default both the signer's and the CA's certificates are embedded, while flag 0x2 keeps only
  // the signer's.
  EXPECT_EQ(parsed.certificateCount(), 2) << "signer and CA";
  EXPECT_EQ(Signed(*signerOnly).certificateCount(), 1);
}

TEST_F(ComponentTest, HashAlgorithmChoosesTheDigest) {
  importNew("CN=Alice,O=Penwright Tests,C=TW", "EC");
  // The property accepts names in any case. The signer info reports them upper-cased, which is why
  // the comparison below upper-cases the name.
  for (const char* name : {"SHA384", "sha512", "SHA256"}) {
    ASSERT_EQ(component_->put_HashAlgorithm(Text(name)), S_OK);
    std::optional<std::string> signature = sign("text", "Alice");
    ASSERT_TRUE(signature) << name;
    ASSERT_EQ(verify(*signature, "text"), 0);
    BSTR info = nullptr;
    ASSERT_EQ(component_->GetVerifyRtnSignerInfo(&info), S_OK);
    std::string upper(name);
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    EXPECT_NE(take(info).value_or("").find("DigestAlgorithm: " + upper), std::string::npos) << name;
  }
  // The setter itself returns S_OK for MD5; the refusal comes only at signing.
  ASSERT_EQ(component_->put_HashAlgorithm(Text("MD5")), S_OK);
  EXPECT_FALSE(sign("text", "Alice").has_value());
  EXPECT_EQ(errorCode(), kestrel::kNotSupported);
}

TEST_F(ComponentTest, SelectionErrors) {
  // The key is imported with 0x80 as its third argument. Below, asking for 0x40 finds no
  // certificate, while asking for 0x80 signs.
  importNew("CN=Alice,O=Penwright Tests,C=TW", "RSA", 0x80);
  // Each failure is told apart by its own code: wrong PIN, no matching subject, missing key usage,
  // unknown provider and unknown encoding.
  EXPECT_FALSE(sign("text", "Alice", 0, "wrong password").has_value());
  EXPECT_EQ(errorCode(), kestrel::kWrongPin);
  EXPECT_FALSE(sign("text", "Nobody").has_value());
  EXPECT_EQ(errorCode(), kestrel::kCertNotFound);
  EXPECT_FALSE(sign("text", "Alice", 0, kPassword, "", "", 0x40).has_value()) << "no nonRepudiation bit";
  EXPECT_EQ(errorCode(), kestrel::kCertNotFound);
  EXPECT_FALSE(sign("text", "Alice", 0, kPassword, "", "No Such Token").has_value());
  EXPECT_EQ(errorCode(), kestrel::kProviderNotFound);
  EXPECT_FALSE(sign("text", "Alice", 0, kPassword, "EBCDIC").has_value());
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
  // Naming the software store as provider and asking for the bit the key has signs, and leaves
  // errorCode at 0.
  EXPECT_TRUE(sign("text", "Alice", 0, kPassword, "", "KESTREL Software Store", 0x80).has_value());
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(ComponentTest, SignExSelectsBySubjectAndIssuer) {
  importNew("CN=Alice,O=Penwright Tests,C=TW");
  BSTR result = nullptr;
  // The fourth argument is the issuer, and "Penwright Test CA" is the CA's CN, so this selection
  // succeeds.
  ASSERT_EQ(component_->CAPISignEx(Text("x"), nullptr, Text("Alice"), Text("Penwright Test CA"), nullptr,
                                   Text(kPassword), 0, 0, nullptr, nullptr, 0, &result),
            S_OK);
  std::optional<std::string> signature = take(result);
  ASSERT_TRUE(signature);
  EXPECT_EQ(verify(*signature, "x"), 0);
  ASSERT_EQ(component_->CAPISignEx(Text("x"), nullptr, Text("Alice"), Text("Other CA"), nullptr, Text(kPassword), 0,
                                   0, nullptr, nullptr, 0, &result),
            S_OK);
  // A failed CAPISignEx still returns S_OK and leaves result null, with the reason in errorCode.
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kCertNotFound);
  // A reader list means a card: the software store has none.
  ASSERT_EQ(component_->CAPISignEx(Text("x"), nullptr, Text("Alice"), nullptr, nullptr, Text(kPassword), 0, 0,
                                   nullptr, Text("Reader A;Reader B;"), 0, &result),
            S_OK);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kCertNotFound);
}

TEST_F(ComponentTest, SignUpdateUsesTheKeptIdentity) {
  BSTR result = nullptr;
  // With no CAPISign before it, the update has no identity to use and gives nothing.
  ASSERT_EQ(component_->CAPISignUpdate(Text("more"), nullptr, 0, &result), S_OK);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kNoSignContext);

  importNew("CN=Alice,O=Penwright Tests,C=TW", "EC");
  ASSERT_TRUE(sign("first", "Alice"));
  for (const char* data : {"second", "third"}) {
    // Flags 1 make each update detached, as checked below. The key is the one the CAPISign above
    // opened, and no PIN is given again.
    ASSERT_EQ(component_->CAPISignUpdate(Text(data), nullptr, 1, &result), S_OK);
    std::optional<std::string> signature = take(result);
    ASSERT_TRUE(signature) << data;
    // Requiring subject "Alice" shows that each update signed with Alice's key.
    EXPECT_EQ(verify(*signature, data, 0, "Alice"), 0);
    EXPECT_TRUE(CMS_is_detached(Signed(*signature).cms));
  }

  // A failed CAPISign drops the identity: an update must not sign with a key the page did not just open.
  EXPECT_FALSE(sign("x", "Alice", 0, "wrong password"));
  ASSERT_EQ(component_->CAPISignUpdate(Text("more"), nullptr, 0, &result), S_OK);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kNoSignContext);
}

TEST_F(ComponentTest, UntrustedSignerIsRefusedUnlessOnlyTheSignatureIsChecked) {
  kestrel_test::TestPki otherCa;
  // The stranger's certificate comes from a CA the component was never given, so only the chain
  // check can fail.
  kestrel_test::TestIdentity stranger =
      otherCa.issue("CN=Stranger,O=Elsewhere,C=TW", "RSA", 0xC0, -1, 365, kPassword);
  ASSERT_EQ(importPkcs12(stranger.pkcs12), 0);
  std::optional<std::string> signature = sign("text", "Stranger");
  ASSERT_TRUE(signature);
  EXPECT_EQ(verify(*signature, "text"), kestrel::kUntrustedSigner);
  LONG reference = 0, signatureResult = -1;
  EXPECT_EQ(component_->GetErrorReference(&reference), S_OK);
  EXPECT_NE(reference, 0) << "the X509 verify error";
  EXPECT_EQ(component_->GetErrorSignature(&signatureResult), S_OK);
  EXPECT_EQ(signatureResult, 0) << "the signature itself matched";
  // Flag 0x100 skips the chain check but still checks the signature, so one changed letter in
  // "texT" fails.
  EXPECT_EQ(verify(*signature, "text", 0x100), 0);
  EXPECT_EQ(verify(*signature, "texT", 0x100), kestrel::kBadSignature);
}

TEST_F(ComponentTest, ValidityIsCheckedAtTheTimeAsked) {
  importNew("CN=Old Timer,O=Penwright Tests,C=TW", "EC", 0xC0, -30, -1);
  std::optional<std::string> expired = sign("text", "Old Timer");
  ASSERT_TRUE(expired);
  EXPECT_EQ(verify(*expired, "text"), kestrel::kCertExpired);
  LONG reference = 0;
  EXPECT_EQ(component_->GetErrorReference(&reference), S_OK);
  EXPECT_EQ(reference, X509_V_ERR_CERT_HAS_EXPIRED);
  // The test CA itself is valid from two days ago.
  LONG yesterdayMorning = static_cast<LONG>(std::time(nullptr) - 36 * 3600);
  EXPECT_EQ(verify(*expired, "text", 0, "", 0, yesterdayMorning), 0);
  // Flag 0x100 leaves validity unchecked as well.
  EXPECT_EQ(verify(*expired, "text", 0x100), 0);

  importNew("CN=Fresh,O=Penwright Tests,C=TW", "EC", 0xC0, -1, 30);
  std::optional<std::string> fresh = sign("text", "Fresh");
  ASSERT_TRUE(fresh);
  LONG now = static_cast<LONG>(std::time(nullptr));
  EXPECT_EQ(verify(*fresh, "text", 0, "", 0, now), 0);
  // Times before notBefore are reported as kCertExpired too; these expectations have no separate
  // code for not yet valid.
  EXPECT_EQ(verify(*fresh, "text", 0, "", 0, now - 36 * 3600), kestrel::kCertExpired) << "before notBefore";
  EXPECT_EQ(verify(*fresh, "text", 0, "", 0, now - 5 * 86400), kestrel::kCertExpired) << "before the CA's notBefore";
  EXPECT_EQ(verify(*fresh, "text", 0, "", 0, now + 60 * 86400), kestrel::kCertExpired) << "after notAfter";
}

TEST_F(ComponentTest, SignerRequirements) {
  importNew("CN=Alice Example,O=Penwright Tests,C=TW", "RSA", 0x80);
  std::optional<std::string> signature = sign("text", "Alice");
  ASSERT_TRUE(signature);
  // The subject requirement ignores case and need not be the whole DN: "alice EXAMPLE" matches
  // CN=Alice Example,O=Penwright Tests,C=TW.
  EXPECT_EQ(verify(*signature, "text", 0, "alice EXAMPLE"), 0);
  EXPECT_EQ(verify(*signature, "text", 0, "Bob"), kestrel::kSubjectMismatch);
  // The fifth argument requires key usage bits. The key has 0x80, so requiring 0x40 fails with
  // kKeyUsageMismatch.
  EXPECT_EQ(verify(*signature, "text", 0, "", 0x80), 0);
  EXPECT_EQ(verify(*signature, "text", 0, "", 0x40), kestrel::kKeyUsageMismatch);
}

TEST_F(ComponentTest, VerifyKeepsTheSignerForTheGetters) {
  kestrel_test::TestIdentity alice = importNew("CN=Alice,O=Penwright Tests,C=TW");
  std::optional<std::string> signature = sign("text", "Alice");
  ASSERT_TRUE(signature);
  ASSERT_EQ(verify(*signature, "text"), 0);

  BSTR certificate = nullptr, info = nullptr;
  // After a good verify the signer's certificate comes back as Base64 DER. The signer info holds
  // one "Name: value" line per item.
  ASSERT_EQ(component_->GetVerifyRtnCert(&certificate), S_OK);
  EXPECT_EQ(take(certificate), base64(alice.certificateDer));
  ASSERT_EQ(component_->GetVerifyRtnSignerInfo(&info), S_OK);
  std::optional<std::string> text = take(info);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Subject: CN=Alice,O=Penwright Tests,C=TW\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("Issuer: CN=Penwright Test CA,O=Penwright Tests,C=TW\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("SerialNumber: "), std::string::npos);
  EXPECT_NE(text->find("SigningTime: 20"), std::string::npos);
  EXPECT_NE(text->find("DigestAlgorithm: SHA256"), std::string::npos);

  // A signature that does not match leaves nothing to report.
  EXPECT_EQ(verify(*signature, "other"), kestrel::kBadSignature);
  ASSERT_EQ(component_->GetVerifyRtnCert(&certificate), S_OK);
  EXPECT_EQ(certificate, nullptr);
}

TEST_F(ComponentTest, VerifyInputs) {
  importNew("CN=Alice,O=Penwright Tests,C=TW");
  std::optional<std::string> detached = sign("\x01\x02 bytes", "Alice", 0x1);
  ASSERT_TRUE(detached);
  // Flags 0x10: bData is Base64 of the content.
  EXPECT_EQ(verify(*detached, base64("\x01\x02 bytes"), 0x10), 0);
  // Data that is not Base64 under flag 0x10 is an invalid parameter. A signature that is not
  // Base64 counts as bad format instead, as the cases below show.
  EXPECT_EQ(verify(*detached, "not base64!", 0x10), kestrel::kInvalidParameter);
  // PEM is accepted as well as bare Base64.
  std::string pem = "-----BEGIN CMS-----\n";
  // The PEM body is the same Base64, wrapped at 64 characters a line.
  for (size_t i = 0; i < detached->size(); i += 64) pem += detached->substr(i, 64) + "\n";
  pem += "-----END CMS-----\n";
  EXPECT_EQ(verify(pem, "\x01\x02 bytes"), 0);

  // The truncated case rounds half the length down to a multiple of four, so it is still Base64
  // and fails only as CMS: 1002 characters give 500. The CA certificate is valid DER but not CMS.
  struct {
    const char* name;
    std::string signature;
  } bad[] = {{"empty", ""}, {"not base64", "%%%"}, {"not CMS", base64("hello")},
             {"truncated", detached->substr(0, detached->size() / 2 / 4 * 4)},
             {"certificate", base64(pki().caDer())}};
  for (const auto& c : bad) {
    EXPECT_EQ(verify(c.signature, "x"), kestrel::kBadFormat) << c.name;
    EXPECT_EQ(errorCode(), kestrel::kBadFormat) << c.name;
  }

  // Attached: data that is given must be the signed content.
  std::optional<std::string> attached = sign("content", "Alice");
  ASSERT_TRUE(attached);
  EXPECT_EQ(verify(*attached, "content"), 0);
  EXPECT_EQ(verify(*attached, "different"), kestrel::kBadSignature);
}

TEST_F(ComponentTest, DataEncodingsSignTheBytesTheyName) {
  importNew("CN=Alice,O=Penwright Tests,C=TW", "EC");
  // Encoding names ignore case. "" and utf8 sign the UTF-8 bytes as written. UTF-16LE and unicode
  // sign two bytes per code unit, low byte first, so "A" then U+4E2D gives 41 00 2D 4E. BASE64 and
  // Hex sign the decoded bytes.
  struct {
    const char* encoding;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"", "\xE4\xB8\xAD A", "\xE4\xB8\xAD A"},
      {"utf8", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"UTF-8", "abc", "abc"},
      {"UTF-16LE", "A\xE4\xB8\xAD", std::string("A\0\x2D\x4E", 4)},
      {"unicode", "AB", std::string("A\0B\0", 4)},
      {"BASE64", "AAEC/w==", std::string("\0\x01\x02\xFF", 4)},
      {"Hex", "0001fF", std::string("\0\x01\xFF", 3)},
  };
  for (const auto& c : cases) {
    // The signatures are detached, so the verify below must supply exactly the expected bytes,
    // given as Base64 under flag 0x10.
    std::optional<std::string> signature = sign(c.text, "Alice", 0x1, kPassword, c.encoding);
    ASSERT_TRUE(signature) << c.encoding;
    EXPECT_EQ(verify(*signature, base64(c.bytes), 0x10), 0) << c.encoding;
  }
  // Hex is refused for an odd digit count, a non-hex digit, and a space between pairs.
  for (const char* badHex : {"0", "zz", "00 11"}) {
    EXPECT_FALSE(sign(badHex, "Alice", 0, kPassword, "HEX")) << badHex;
    EXPECT_EQ(errorCode(), kestrel::kInvalidParameter) << badHex;
  }
  // Base64 is refused for a length that is not a multiple of four, padding before the end, a
  // character outside the alphabet, and a stray fifth character.
  for (const char* badBase64 : {"A", "AB=C", "A*==", "QUJD="}) {
    EXPECT_FALSE(sign(badBase64, "Alice", 0, kPassword, "base64")) << badBase64;
    EXPECT_EQ(errorCode(), kestrel::kInvalidParameter) << badBase64;
  }
}

TEST_F(ComponentTest, TextThatIsNotUtf16IsRefused) {
  importNew("CN=Alice,O=Penwright Tests,C=TW");
  // No terminator is needed: SysAllocStringLen copies exactly three units, a lone high surrogate
  // between two letters.
  const OLECHAR lone[] = {u'a', 0xD800, u'b'};
  BSTR broken = SysAllocStringLen(lone, 3);
  BSTR result = nullptr;
  // With no encoding the text must become UTF-8, which the lone surrogate prevents.
  EXPECT_EQ(component_->CAPISign(broken, nullptr, Text("Alice"), nullptr, nullptr, Text(kPassword), 0, 0, 0, &result),
            S_OK);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
  // The same code units as UTF-16LE bytes are fine: nothing is converted.
  EXPECT_EQ(component_->CAPISign(broken, Text("UTF-16LE"), Text("Alice"), nullptr, nullptr, Text(kPassword), 0, 0, 0,
                                 &result),
            S_OK);
  EXPECT_TRUE(take(result).has_value());
  SysFreeString(broken);
}

}  // namespace
}  // namespace kestrel_component_test
