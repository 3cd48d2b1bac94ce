// XML signatures through KESTRELIFXSign / Ex / Update, KESTRELSignTemplate,
// KESTRELIFXVerify and KESTRELIFXGetCertificate, cross-checked with the
// xmlsec1 command both ways.
#include <cstdlib>

#include "KestrelComponent/Errors.h"
#include "xml_test_support.h"

namespace kestrel_component_test {
namespace {

// Two Item elements with Ids "a" and "b" give the reference tests separate targets. Non-ASCII
// bytes in the first Item carry multi-byte text through signing.
constexpr const char* kOrder =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Order xmlns=\"urn:example:order\"><Item Id=\"a\">pay 100 to Bob \xE2\x9C\x93</Item>"
    "<Item Id=\"b\">ship tomorrow</Item></Order>";

// keyType is "RSA" or "EC". token selects the identities already on the SoftHSM token instead of a
// newly imported store identity.
struct SignerCase {
  const char* name;
  const char* keyType;
  bool token;
};

class XmlSignerCases : public XmlTest, public ::testing::WithParamInterface<SignerCase> {
 protected:
  // Signs kOrder with the case's identity; the signer's certificate (Base64 DER) in *certificate.
  std::optional<std::string> signOrder(std::string* certificate, const std::string& ids = "") {
    // For token cases the test never sees the certificate, so it is cleared and the later
    // certificate comparison is skipped.
    const SignerCase& c = GetParam();
    if (c.token) {
      certificate->clear();  // issued inside the token fixture
      // The EC case signs with "Token EC Key" and the RSA case with "Token Signer", both with the
      // token PIN and label.
      return ifxSign(kOrder, c.keyType == std::string("EC") ? "Token EC Key" : "Token Signer", ids, "sig-1",
                     kTokenPin, kTokenLabel);
    }
    // The store identity is issued and imported fresh each time. Its DER in Base64 is what
    // GetVerifyRtnCert must return later.
    kestrel_test::TestIdentity identity = importNew("CN=Xml Signer,O=Penwright Tests,C=TW", c.keyType);
    *certificate = base64(identity.certificateDer);
    return ifxSign(kOrder, "Xml Signer", ids, "sig-1");
  }
};

// Each key case is run from signing through verification, a cross-check with xmlsec1, a tamper
// test and an update signature. The checks expect exclusive canonicalization and a signature
// method that matches the key type.
TEST_P(XmlSignerCases, SignsVerifiesAndXmlsecAgrees) {
  if (GetParam().token) {
    ASSERT_TRUE(tokenReady());
  }
  std::string certificate;
  std::optional<std::string> signedXml = signOrder(&certificate);
  ASSERT_TRUE(signedXml) << "error " << errorCode();
  EXPECT_NE(signedXml->find("<ds:Signature"), std::string::npos);
  EXPECT_NE(signedXml->find("Id=\"sig-1\""), std::string::npos);
  EXPECT_NE(signedXml->find("xml-exc-c14n"), std::string::npos);
  EXPECT_NE(signedXml->find(GetParam().keyType == std::string("EC") ? "ecdsa-sha256" : "rsa-sha256"),
            std::string::npos);

  EXPECT_EQ(ifxVerify(*signedXml), 0);
  EXPECT_EQ(signatureCode(), 0);
  BSTR text = nullptr;
  ASSERT_EQ(component_->GetVerifyRtnCert(&text), S_OK);
  std::optional<std::string> verifiedCert = take(text);
  ASSERT_TRUE(verifiedCert);
  ASSERT_EQ(component_->KESTRELIFXGetCertificate(Text(*signedXml), 0, &text), S_OK);
  // The certificate kept by the last verify must equal the one read back from the document at
  // signature index 0.
  EXPECT_EQ(take(text), verifiedCert);
  if (!certificate.empty()) {
    EXPECT_EQ(*verifiedCert, certificate);
  }

  EXPECT_EQ(xmlsecVerifies(*signedXml), 0) << *signedXml;

  // With no ids given, the signature covers Item "b" as well, so changing its text must fail both
  // here and in xmlsec. ReferencesCoverOnlyTheListedElements shows the opposite when only "a" is
  // listed.
  std::string tampered = replaced(*signedXml, "ship tomorrow", "ship never");
  EXPECT_EQ(ifxVerify(tampered), kestrel::kBadSignature);
  EXPECT_EQ(signatureCode(), kestrel::kBadSignature);
  EXPECT_NE(xmlsecVerifies(tampered), 0);

  // The kept identity signs another document without a PIN.
  ASSERT_EQ(component_->KESTRELIFXSignUpdate(Text("<Note>second</Note>"), Text("n1"), nullptr, &text), S_OK);
  std::optional<std::string> updated = take(text);
  ASSERT_TRUE(updated) << "error " << errorCode();
  EXPECT_EQ(ifxVerify(*updated), 0);
  ASSERT_EQ(component_->GetVerifyRtnCert(&text), S_OK);
  // The update was signed by the same kept identity, so its verified certificate matches the first
  // one.
  EXPECT_EQ(take(text), verifiedCert);
}

// Each instance is named from SignerCase::name, giving StoreRsa, StoreEc, TokenRsa and TokenEc.
INSTANTIATE_TEST_SUITE_P(Keys, XmlSignerCases,
                         ::testing::Values(SignerCase{"StoreRsa", "RSA", false}, SignerCase{"StoreEc", "EC", false},
                                           SignerCase{"TokenRsa", "RSA", true}, SignerCase{"TokenEc", "EC", true}),
                         [](const ::testing::TestParamInfo<SignerCase>& info) { return info.param.name; });

// The ids list chooses which Id'd elements get a Reference. With "a" alone, Item "b" may change
// and the signature still verifies. With "a; b" both are covered.
TEST_F(XmlTest, ReferencesCoverOnlyTheListedElements) {
  importNew("CN=Xml Signer,O=Penwright Tests,C=TW");
  std::optional<std::string> signedXml = ifxSign(kOrder, "Xml Signer", "a");
  ASSERT_TRUE(signedXml) << "error " << errorCode();
  EXPECT_NE(signedXml->find("URI=\"#a\""), std::string::npos);
  EXPECT_EQ(ifxVerify(*signedXml), 0);
  // "Item" is passed so xmlsec can resolve the Id references on Item elements.
  EXPECT_EQ(xmlsecVerifies(*signedXml, "Item"), 0);
  EXPECT_EQ(ifxVerify(replaced(*signedXml, "ship tomorrow", "ship never")), 0) << "b is not signed";
  EXPECT_EQ(ifxVerify(replaced(*signedXml, "pay 100", "pay 900")), kestrel::kBadSignature);

  std::optional<std::string> both = ifxSign(kOrder, "Xml Signer", "a; b");
  ASSERT_TRUE(both);
  EXPECT_EQ(ifxVerify(replaced(*both, "ship tomorrow", "ship never")), kestrel::kBadSignature);
  EXPECT_EQ(xmlsecVerifies(*both, "Item"), 0);
}

// Each row must give no output and the listed error. ifxSign takes xml, subject, ids and the
// signature Id in that order.
TEST_F(XmlTest, SigningArgumentsAreChecked) {
  importNew("CN=Xml Signer,O=Penwright Tests,C=TW");
  struct Case {
    const char* what;
    std::string xml, ids, id, subject;
    LONG expected;
  } cases[] = {
      {"unknown signed Id", kOrder, "zzz", "", "Xml Signer", kestrel::kInvalidParameter},
      {"signature Id in use", kOrder, "", "a", "Xml Signer", kestrel::kInvalidParameter},
      {"no such signer", kOrder, "", "", "Nobody", kestrel::kCertNotFound},
      {"not XML", "pay 100", "", "", "Xml Signer", kestrel::kBadFormat},
      {"unclosed element", "<Order><Item>", "", "", "Xml Signer", kestrel::kBadFormat},
      {"empty", "", "", "", "Xml Signer", kestrel::kBadFormat},
      {"duplicate Ids", "<r><a Id=\"x\"/><b Id=\"x\"/></r>", "", "", "Xml Signer", kestrel::kBadFormat},
  };
  for (const Case& c : cases) {
    // A requested signature Id "a" clashes with Item's existing Id "a" and is refused. Duplicate
    // Ids are refused before any signing.
    EXPECT_FALSE(ifxSign(c.xml, c.subject, c.ids, c.id)) << c.what;
    EXPECT_EQ(errorCode(), c.expected) << c.what;
  }
  BSTR text = nullptr;
  ASSERT_EQ(component_->KESTRELIFXSign(Text(kOrder), nullptr, nullptr, Text("Xml Signer"), nullptr, Text("wrong"), 0,
                                       0, &text),
            S_OK);
  // A wrong password gives a null result and kWrongPin.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kWrongPin);
  // A failed sign forgets the kept identity.
  ASSERT_EQ(component_->KESTRELIFXSignUpdate(Text(kOrder), nullptr, nullptr, &text), S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kNoSignContext);
}

// The HashAlgorithm property stays set on the component. SHA-512 changes both the EC signature
// method and the digest URIs, and the signer info reports SHA512. Setting MD5 afterwards makes the
// next sign fail with kNotSupported.
TEST_F(XmlTest, HashAlgorithmPicksTheDigest) {
  importNew("CN=Xml Signer,O=Penwright Tests,C=TW", "EC");
  ASSERT_EQ(component_->put_HashAlgorithm(Text("SHA-512")), S_OK);
  std::optional<std::string> signedXml = ifxSign(kOrder, "Xml Signer");
  ASSERT_TRUE(signedXml) << "error " << errorCode();
  EXPECT_NE(signedXml->find("ecdsa-sha512"), std::string::npos);
  EXPECT_NE(signedXml->find("xmlenc#sha512"), std::string::npos);
  EXPECT_EQ(ifxVerify(*signedXml), 0);
  BSTR text = nullptr;
  ASSERT_EQ(component_->GetVerifyRtnSignerInfo(&text), S_OK);
  std::optional<std::string> info = take(text);
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("DigestAlgorithm: SHA512"), std::string::npos) << *info;
  EXPECT_EQ(xmlsecVerifies(*signedXml), 0);

  ASSERT_EQ(component_->put_HashAlgorithm(Text("MD5")), S_OK);
  EXPECT_FALSE(ifxSign(kOrder, "Xml Signer"));
  EXPECT_EQ(errorCode(), kestrel::kNotSupported);
}

// One signed document is verified under several options. A subject, key-usage or time failure
// leaves signatureCode at 0 because the signature itself still matched, and the same holds after
// the trust anchor is removed.
TEST_F(XmlTest, VerificationAppliesTrustTimeSubjectAndKeyUsage) {
  importNew("CN=Xml Signer,O=Penwright Tests,C=TW");
  std::optional<std::string> signedXml = ifxSign(kOrder, "Xml Signer");
  ASSERT_TRUE(signedXml);
  // Two years is 2 * 365 * 86400 = 63,072,000 seconds added to now.
  const LONG inTwoYears = static_cast<LONG>(std::time(nullptr) + 2 * 365 * 86400L);
  EXPECT_EQ(ifxVerify(*signedXml, "xml signer"), 0);
  EXPECT_EQ(ifxVerify(*signedXml, "Someone Else"), kestrel::kSubjectMismatch);
  EXPECT_EQ(signatureCode(), 0);
  // Key usage 0x20 does not match the signer's certificate, while 0x80 does.
  EXPECT_EQ(ifxVerify(*signedXml, "", 0, 0x20), kestrel::kKeyUsageMismatch);
  EXPECT_EQ(ifxVerify(*signedXml, "", 0, 0x80), 0);
  EXPECT_EQ(ifxVerify(*signedXml, "", 0, 0, inTwoYears), kestrel::kCertExpired);

  // Removing the CA certificate from the sandbox trust folder leaves the signer without a trust
  // path.
  std::remove(sandbox_.path("trust/test-ca.crt").c_str());
  EXPECT_EQ(ifxVerify(*signedXml), kestrel::kUntrustedSigner);
  EXPECT_EQ(signatureCode(), 0);
  BSTR text = nullptr;
  ASSERT_EQ(component_->GetVerifyRtnCert(&text), S_OK);
  EXPECT_TRUE(take(text)) << "the signature matched, so its signer is known";
  // Flag 0x100 checks the signature alone, so the missing trust anchor no longer fails it.
  EXPECT_EQ(ifxVerify(*signedXml, "", 0x100), 0) << "signature only";
}

// For each key type, xmlsec1 signs a template and the component must verify the result, reject a
// changed amount, and read back the signer certificate xmlsec put in KeyInfo.
TEST_F(XmlTest, VerifiesWhatXmlsecSigned) {
  for (const char* keyType : {"RSA", "EC"}) {
    kestrel_test::TestIdentity identity = pki().issue("CN=Outside Signer,O=Penwright Tests,C=TW", keyType);
    std::string method = keyType == std::string("EC") ? "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256"
                                                        : "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    // The empty DigestValue, SignatureValue and X509Certificate are the slots xmlsec1 fills. The
    // Reference points at Item "a".
    std::string templateXml =
        "<Order><Item Id=\"a\">pay 5</Item>"
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
        "<SignatureMethod Algorithm=\"" + method + "\"/>"
        "<Reference URI=\"#a\"><Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></Transforms>"
        "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/></Reference>"
        "</SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo>"
        "</Signature></Order>";
    std::string key = file("outside.key", identity.keyPem);
    std::string certificate = file("outside.crt", identity.certificatePem);
    std::string output = sandbox_.path("files/outside-signed.xml");
    // Key and certificate are joined with a comma for --privkey-pem. --id-attr:Id Item lets xmlsec
    // resolve URI "#a". The run is allowed 60 s.
    ASSERT_EQ(platform::runProcess({"xmlsec1", "--sign", "--privkey-pem", key + "," + certificate, "--id-attr:Id",
                                    "Item", "--output", output, file("outside.xml", templateXml)},
                                   60000),
              0)
        << keyType;
    std::string signedXml = penwright_test::readFileText(output);
    EXPECT_EQ(ifxVerify(signedXml, "Outside Signer"), 0) << keyType << "\n" << signedXml;
    EXPECT_EQ(ifxVerify(replaced(signedXml, "pay 5", "pay 6")), kestrel::kBadSignature) << keyType;
    BSTR text = nullptr;
    ASSERT_EQ(component_->KESTRELIFXGetCertificate(Text(signedXml), 0, &text), S_OK);
    EXPECT_EQ(take(text), base64(identity.certificateDer));
  }
}

// Every broken document must give kBadFormat from both the verify result and signatureCode, and
// must leave no returned certificate. The certificate break inserts "!" into the Base64. The extra
// copy puts a second element with Id "a" into the document.
TEST_F(XmlTest, VerificationRefusesWhatItCannotCheck) {
  importNew("CN=Xml Signer,O=Penwright Tests,C=TW");
  std::optional<std::string> signedXml = ifxSign(kOrder, "Xml Signer", "a");
  ASSERT_TRUE(signedXml);
  struct Case {
    const char* what;
    std::string xml;
    LONG expected;
  } cases[] = {
      {"no signature", kOrder, kestrel::kBadFormat},
      {"not XML", "{\"json\": true}", kestrel::kBadFormat},
      {"truncated", signedXml->substr(0, signedXml->size() / 2), kestrel::kBadFormat},
      {"no certificate", replaced(*signedXml, "<ds:X509Certificate>", "<ds:X509Certificate>!"), kestrel::kBadFormat},
      {"reference to nothing", replaced(*signedXml, "URI=\"#a\"", "URI=\"#gone\""), kestrel::kBadFormat},
      {"signed element copied with other content under the same Id",
       replaced(*signedXml, "<Item Id=\"b\">", "<Item Id=\"a\">pay 900 to Eve</Item><Item Id=\"b\">"),
       kestrel::kBadFormat},
      {"remote reference", replaced(*signedXml, "URI=\"#a\"", "URI=\"http://127.0.0.1:9/x\""), kestrel::kBadFormat},
      {"XSLT transform",
       replaced(*signedXml, "<ds:Transforms>",
                "<ds:Transforms><ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xslt-19991116\">"
                "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\"/>"
                "</ds:Transform>"),
       kestrel::kBadFormat},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ifxVerify(c.xml), c.expected) << c.what;
    EXPECT_EQ(signatureCode(), c.expected) << c.what;
    BSTR text = nullptr;
    ASSERT_EQ(component_->GetVerifyRtnCert(&text), S_OK);
    // The returned certificate is cleared on each failure, so no certificate from an earlier row
    // carries over.
    EXPECT_FALSE(take(text)) << c.what;
  }
  // Without any KeyInfo certificate there is no signer.
  std::string bare = *signedXml;
  // The erased span runs from "<ds:KeyInfo>" through the end of "</ds:KeyInfo>": to plus the
  // 13-character closing tag, minus from.
  size_t from = bare.find("<ds:KeyInfo>");
  size_t to = bare.find("</ds:KeyInfo>");
  ASSERT_NE(from, std::string::npos);
  bare.erase(from, to + std::string("</ds:KeyInfo>").size() - from);
  // With no certificate left in the document, the failure is kCertNotFound and not kBadFormat.
  EXPECT_EQ(ifxVerify(bare), kestrel::kCertNotFound);
}

// The documents try an external entity, an attribute-context entity, an external parameter entity,
// an external DTD, nested entity expansion (10 a's, times 10, times 10, giving 1000 characters)
// and an XInclude. Signing either fails with kBadFormat or produces output without the secret
// file's text.
TEST_F(XmlTest, EntitiesAndExternalDocumentsAreNeverRead) {
  importNew("CN=Xml Signer,O=Penwright Tests,C=TW");
  std::string secret = file("secret.txt", "TOP-SECRET-CONTENT");
  const std::string documents[] = {
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + "\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret + "\">]><r a=\"x\">&e;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><r>text</r>",
      "<!DOCTYPE r SYSTEM \"file://" + secret + "\"><r>text</r>",
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>&c;</r>",
      "<r><xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"file://" + secret + "\" parse=\"text\"/></r>",
  };
  for (const std::string& xml : documents) {
    // Both outcomes are accepted, but a signed result must verify.
    std::optional<std::string> signedXml = ifxSign(xml, "Xml Signer");
    if (signedXml) {
      EXPECT_EQ(signedXml->find("TOP-SECRET"), std::string::npos) << xml;
      EXPECT_EQ(ifxVerify(*signedXml), 0) << xml;
    } else {
      EXPECT_EQ(errorCode(), kestrel::kBadFormat) << xml;
    }
    // The unsigned input has no signature, so verification answers kBadFormat.
    EXPECT_EQ(ifxVerify(xml), kestrel::kBadFormat) << xml;
  }
}

TEST_F(XmlTest, DeclaredEncodingDoesNotChangeTheText) {
  importNew("CN=Xml Signer,O=Penwright Tests,C=TW");
  // The page's text is Unicode whatever its declaration says; the result says UTF-8.
  std::optional<std::string> signedXml =
      ifxSign("<?xml version=\"1.0\" encoding=\"Big5\"?><Memo>\xE6\x94\xAF\xE7\xA5\xA8 \xE2\x9C\x93</Memo>",
              "Xml Signer");
  ASSERT_TRUE(signedXml) << errorCode();
  // rfind from position 0 tests for a prefix: the output must begin with a UTF-8 declaration even
  // though the input declared Big5.
  EXPECT_EQ(signedXml->rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << *signedXml;
  // The input bytes must come through unchanged, not re-decoded under the declared encoding.
  EXPECT_NE(signedXml->find("\xE6\x94\xAF\xE7\xA5\xA8 \xE2\x9C\x93"), std::string::npos);
  EXPECT_EQ(ifxVerify(*signedXml), 0);
  EXPECT_EQ(xmlsecVerifies(*signedXml), 0);
}

TEST_F(XmlTest, OversizedDocumentsAreRefused) {
  importNew("CN=Xml Signer,O=Penwright Tests,C=TW");
  // 17 * 1024 * 1024 = 17,825,792 filler bytes plus 7 bytes of tags.
  std::string huge = "<r>" + std::string(17 * 1024 * 1024, 'x') + "</r>";
  EXPECT_FALSE(ifxSign(huge, "Xml Signer"));
  EXPECT_EQ(errorCode(), kestrel::kBadFormat);
}

// The second signature is added over the already signed document, so index 0 is the first signer
// and index 1 the second. Index 2 gives nothing with kCertNotFound, index -1 gives
// kInvalidParameter, and unparsable XML gives kBadFormat.
TEST_F(XmlTest, GetCertificatePicksTheSignatureByIndex) {
  kestrel_test::TestIdentity first = importNew("CN=First Signer,O=Penwright Tests,C=TW");
  kestrel_test::TestIdentity second = importNew("CN=Second Signer,O=Penwright Tests,C=TW", "EC");
  std::optional<std::string> once = ifxSign(kOrder, "First Signer", "a", "s1");
  ASSERT_TRUE(once);
  std::optional<std::string> twice = ifxSign(*once, "Second Signer", "b", "s2");
  ASSERT_TRUE(twice);
  EXPECT_EQ(ifxVerify(*twice), 0);

  BSTR text = nullptr;
  ASSERT_EQ(component_->KESTRELIFXGetCertificate(Text(*twice), 0, &text), S_OK);
  EXPECT_EQ(take(text), base64(first.certificateDer));
  ASSERT_EQ(component_->KESTRELIFXGetCertificate(Text(*twice), 1, &text), S_OK);
  EXPECT_EQ(take(text), base64(second.certificateDer));
  ASSERT_EQ(component_->KESTRELIFXGetCertificate(Text(*twice), 2, &text), S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kCertNotFound);
  ASSERT_EQ(component_->KESTRELIFXGetCertificate(Text(*twice), -1, &text), S_OK);
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
  ASSERT_EQ(component_->KESTRELIFXGetCertificate(Text("<r"), 0, &text), S_OK);
  EXPECT_EQ(errorCode(), kestrel::kBadFormat);

  // Every signature is checked: breaking the first one fails the document.
  EXPECT_EQ(ifxVerify(replaced(*twice, "pay 100", "pay 900")), kestrel::kBadSignature);
}

// A template as a page would send it: one Reference to the whole document.
std::string templateDocument(const std::string& id, const std::string& method, const std::string& keyInfo) {
  // One enveloped-signature Reference with URI "" covers the whole Form. method is appended to the
  // xmldsig-more namespace, and keyInfo is inserted as given after the empty SignatureValue.
  return "<Form><Amount>42</Amount><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"" + id +
         "\"><ds:SignedInfo>"
         "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
         "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#" + method + "\"/>"
         "<ds:Reference URI=\"\"><ds:Transforms>"
         "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></ds:Transforms>"
         "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/></ds:Reference>"
         "</ds:SignedInfo><ds:SignatureValue/>" + keyInfo + "</ds:Signature></Form>";
}

// Two templates are filled: one carries an empty X509Certificate slot, the other has no KeyInfo
// and is picked with an empty Id as the only template. The filled result must verify, satisfy
// xmlsec and name the importing identity.
TEST_F(XmlTest, TemplatesAreFilled) {
  kestrel_test::TestIdentity identity = importWithoutPassword("CN=Template Signer,O=Penwright Tests,C=TW");
  struct Case {
    const char* what;
    std::string xml, signId;
  } cases[] = {
      {"KeyInfo with an empty certificate", templateDocument("t1", "rsa-sha256",
                                                             "<ds:KeyInfo><ds:X509Data><ds:X509Certificate/>"
                                                             "</ds:X509Data></ds:KeyInfo>"), "t1"},
      {"no KeyInfo, the only template", templateDocument("t2", "rsa-sha256", ""), ""},
  };
  for (const Case& c : cases) {
    BSTR text = nullptr;
    ASSERT_EQ(component_->KESTRELSignTemplate(Text(c.xml), Text(c.signId), Text("Template Signer"),
                                              Text("Penwright Test CA"), 0, 0, &text),
              S_OK);
    std::optional<std::string> filled = take(text);
    ASSERT_TRUE(filled) << c.what << " error " << errorCode();
    EXPECT_EQ(ifxVerify(*filled, "Template Signer"), 0) << c.what;
    EXPECT_EQ(xmlsecVerifies(*filled), 0) << c.what;
    // Changing the Amount from 42 to 43 breaks the whole-document Reference.
    EXPECT_EQ(ifxVerify(replaced(*filled, "42", "43")), kestrel::kBadSignature) << c.what;
    ASSERT_EQ(component_->KESTRELIFXGetCertificate(Text(*filled), 0, &text), S_OK);
    EXPECT_EQ(take(text), base64(identity.certificateDer)) << c.what;
  }
}

TEST_F(XmlTest, TemplateProblemsAreReported) {
  importWithoutPassword("CN=Template Signer,O=Penwright Tests,C=TW");
  // substr(6) drops "<Form>", so the result is Form, Amount, Signature t1, Amount, Signature t2,
  // closing Form: one document holding two templates.
  std::string two = replaced(templateDocument("t1", "rsa-sha256", ""), "</Form>",
                             templateDocument("t2", "rsa-sha256", "").substr(6));  // a second template
  struct Case {
    const char* what;
    std::string xml, signId, issuer;
    LONG expected;
  } cases[] = {
      {"no template", "<Form/>", "", "", kestrel::kBadFormat},
      {"Id not found", templateDocument("t1", "rsa-sha256", ""), "other", "", kestrel::kInvalidParameter},
      {"two templates, none named", two, "", "", kestrel::kInvalidParameter},
      {"method for another key type", templateDocument("t1", "ecdsa-sha256", ""), "t1", "", kestrel::kNotSupported},
      {"SHA-1 signature method",
       replaced(templateDocument("t1", "rsa-sha256", ""), "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
                "http://www.w3.org/2000/09/xmldsig#rsa-sha1"),
       "t1", "", kestrel::kNotSupported},
      {"issuer does not match", templateDocument("t1", "rsa-sha256", ""), "t1", "Other CA", kestrel::kCertNotFound},
  };
  // Each problem template must give a null result and the listed code. An ECDSA method for this
  // RSA identity and an RSA-SHA1 method are both refused as kNotSupported.
  for (const Case& c : cases) {
    BSTR text = nullptr;
    ASSERT_EQ(component_->KESTRELSignTemplate(Text(c.xml), Text(c.signId), Text("Template Signer"), Text(c.issuer),
                                              0, 0, &text),
              S_OK);
    EXPECT_EQ(text, nullptr) << c.what;
    EXPECT_EQ(errorCode(), c.expected) << c.what;
  }
  // Of two templates, the one named is filled; the other stays empty.
  BSTR text = nullptr;
  ASSERT_EQ(component_->KESTRELSignTemplateEx(Text(two), Text("t2"), Text("Template Signer"), nullptr, 0, 0, nullptr,
                                              nullptr, 0, &text),
            S_OK);
  std::optional<std::string> filled = take(text);
  ASSERT_TRUE(filled) << errorCode();
  // Only t2 was signed, so t1's SignatureValue is still the empty element.
  EXPECT_NE(filled->find("<ds:SignatureValue/>"), std::string::npos);
}

// With no PIN argument and no DISPLAY to show a dialog, the token key cannot be unlocked and the
// call ends with kCancelled. The test is skipped when a display is set.
TEST_F(XmlTest, TemplateWithATokenKeyNeedsThePinDialog) {
  ASSERT_TRUE(tokenReady());
  if (std::getenv("DISPLAY") != nullptr) GTEST_SKIP() << "a display could show the PIN dialog";
  BSTR text = nullptr;
  ASSERT_EQ(component_->KESTRELSignTemplate(Text(templateDocument("t1", "rsa-sha256", "")), nullptr,
                                            Text("Token Signer"), nullptr, 0, 0, &text),
            S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kCancelled);
}

TEST_F(XmlTest, SignExSelectsByReader) {
  ASSERT_TRUE(tokenReady());
  importNew("CN=Token Signer Lookalike,O=Penwright Tests,C=TW");
  BSTR text = nullptr;
  // A reader in the selection leaves the software store out.
  ASSERT_EQ(component_->KESTRELIFXSignEx(Text(kOrder), nullptr, nullptr, Text("Token Signer"), nullptr, Text(kTokenPin),
                                         0, 0, Text("no such reader"), nullptr, 0, &text),
            S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kCertNotFound);
  // Without a reader but with the token label as provider, the same PIN signs, and verify is given
  // the same subject text.
  ASSERT_EQ(component_->KESTRELIFXSignEx(Text(kOrder), nullptr, nullptr, Text("Token Signer,"), Text(kTokenLabel),
                                         Text(kTokenPin), 0, 0, nullptr, nullptr, 0, &text),
            S_OK);
  std::optional<std::string> signedXml = take(text);
  ASSERT_TRUE(signedXml) << errorCode();
  EXPECT_EQ(ifxVerify(*signedXml, "Token Signer,"), 0);
}

}  // namespace
}  // namespace kestrel_component_test
