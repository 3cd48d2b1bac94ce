// Document signatures of e-cheques and e-bills: role signatures appended in
// turn, each covering the document and the signatures before it.
#include "KestrelComponent/Errors.h"
#include "xml_test_support.h"

namespace kestrel_component_test {
namespace {

// The unsigned starting document. Tests change "<Amount>1500" and insert elements before
// "<Payee>", so both strings must stay as written.
constexpr const char* kCheque =
    "<Cheque xmlns=\"urn:example:cheque\"><Number>0001</Number><Amount>1500</Amount>"
    "<Payee>Bob</Payee></Cheque>";

// Every test starts with two identities in the store: the drawer, and the paying bank with an EC
// key.
class DocumentTest : public XmlTest {
 protected:
  DocumentTest() {
    drawer_ = importWithoutPassword("CN=Drawer,O=Penwright Tests,C=TW");
    bank_ = importWithoutPassword("CN=Paying Bank,O=Penwright Tests,C=TW", "EC");
  }

  // Signs with the role given by type, which is valid from 1 to 12; 0 and 13 are refused. As the
  // calls show, the subject may be a full RDN or just a name.
  std::optional<std::string> drawer(LONG type, const std::string& xml, const std::string& subject) {
    BSTR result = nullptr;
    EXPECT_EQ(component_->signDrwr(type, Text(xml), Text(subject), 0, 0, &result), S_OK);
    return take(result);
  }
  // part counts from 1 among signatures of that type; part 0 is refused with kInvalidParameter.
  LONG byPart(LONG type, LONG part, const std::string& xml) {
    LONG result = -1;
    EXPECT_EQ(component_->verifyDrwrByPart(type, part, Text(xml), nullptr, 0, 0, 0, &result), S_OK);
    return result;
  }
  // Verifies every signature in the document, optionally against a subject.
  LONG all(const std::string& xml, const std::string& subject = "") {
    LONG result = -1;
    EXPECT_EQ(component_->verifyAllDrwr(Text(xml), Text(subject), 0, 0, 0, &result), S_OK);
    return result;
  }
  // The count and any error code come back in the same LONG. Type 0 counts all types: the
  // four-step chain gives 4.
  LONG count(LONG type, const std::string& xml) {
    LONG result = -1;
    EXPECT_EQ(component_->countDrwr(type, Text(xml), &result), S_OK);
    return result;
  }
  // Gives the Base64 DER certificate of the last signer, and also of the last verified signer, as
  // SignCertAndTimestampFollowTheLastSignature shows.
  std::optional<std::string> signCert() {
    BSTR result = nullptr;
    EXPECT_EQ(component_->getSignCert(&result), S_OK);
    return take(result);
  }

  // drawer -> paying bank -> transfer -> deposit.
  std::string chain() {
    std::optional<std::string> one = drawer(1, kCheque, "CN=Drawer");
    EXPECT_TRUE(one) << errorCode();
    std::optional<std::string> two = drawer(2, one.value_or(""), "Paying Bank");
    EXPECT_TRUE(two) << errorCode();
    BSTR result = nullptr;
    EXPECT_EQ(component_->signTrnsf(Text(two.value_or("")), Text("CN=Drawer"), 0, 0, &result), S_OK);
    std::optional<std::string> three = take(result);
    EXPECT_TRUE(three) << errorCode();
    EXPECT_EQ(component_->signDepEx(Text(three.value_or("")), Text("Paying Bank"), 0, 0, nullptr, nullptr, 0, &result),
              S_OK);
    std::optional<std::string> four = take(result);
    EXPECT_TRUE(four) << errorCode();
    return four.value_or("");
  }

  kestrel_test::TestIdentity drawer_, bank_;
};

TEST_F(DocumentTest, EachSignatureCoversTheOnesBeforeAndStaysValid) {
  std::optional<std::string> drawn = drawer(1, kCheque, "CN=Drawer");
  ASSERT_TRUE(drawn) << errorCode();
  // The first signature of a role gets the Id "<role>-1", and it uses the XPath Filter 2.0
  // transform that an independent verifier must accept.
  EXPECT_NE(drawn->find("Id=\"drawer-1\""), std::string::npos);
  EXPECT_NE(drawn->find("xmldsig-filter2"), std::string::npos);
  EXPECT_EQ(all(*drawn), 0);
  EXPECT_EQ(xmlsecVerifies(*drawn), 0) << "the filter transform is standard";

  std::string signedChain = chain();
  ASSERT_FALSE(signedChain.empty());
  EXPECT_EQ(all(signedChain), 0);
  EXPECT_EQ(byPart(1, 1, signedChain), 0) << "the drawer's signature survives later ones";
  EXPECT_EQ(byPart(7, 1, signedChain), 0);
  EXPECT_EQ(byPart(8, 1, signedChain), 0);
  LONG result = -1;
  ASSERT_EQ(component_->verifyPayingBk(Text(signedChain), Text("Paying Bank"), 0, 0, 0, &result), S_OK);
  EXPECT_EQ(result, 0);
  // Verifying the paying bank's signature against the drawer's subject gives kSubjectMismatch
  // rather than a signature error.
  ASSERT_EQ(component_->verifyPayingBk(Text(signedChain), Text("CN=Drawer"), 0, 0, 0, &result), S_OK);
  EXPECT_EQ(result, kestrel::kSubjectMismatch);
  ASSERT_EQ(component_->verifyAcptBk(Text(signedChain), nullptr, 0, 0, 0, &result), S_OK);
  EXPECT_EQ(result, kestrel::kCertNotFound) << "no acceptance bank signed";
  // There is only one drawer signature, so asking for part 2 gives kCertNotFound.
  EXPECT_EQ(byPart(1, 2, signedChain), kestrel::kCertNotFound);

  // The component's signatures are ordinary XML signatures too.
  EXPECT_EQ(ifxVerify(signedChain), 0);
}

TEST_F(DocumentTest, ChangesToEarlierPartsAreNoticed) {
  std::string signedChain = chain();
  ASSERT_FALSE(signedChain.empty());
  // The second signature is found by searching again one character after the start of the first.
  // Its end adds the 15 characters of "</ds:Signature>".
  size_t second = signedChain.find("<ds:Signature xmlns", signedChain.find("<ds:Signature xmlns") + 1);
  size_t secondEnd = signedChain.find("</ds:Signature>", second) + std::string("</ds:Signature>").size();
  std::string secondSignature = signedChain.substr(second, secondEnd - second);
  std::string withoutSecond = signedChain;
  withoutSecond.erase(second, secondEnd - second);
  // The second signature is removed and put back just before "</Cheque>", so the same signature
  // comes last instead.
  std::string secondMovedLast = replaced(withoutSecond, "</Cheque>", secondSignature + "</Cheque>");

  struct Case {
    const char* what;
    std::string xml;
  } cases[] = {
      {"amount changed", replaced(signedChain, "<Amount>1500", "<Amount>9500")},
      {"element added before the signatures", replaced(signedChain, "<Payee>", "<Note>x</Note><Payee>")},
      {"a middle signature removed", withoutSecond},
      {"signatures reordered", secondMovedLast},
      {"role record changed", replaced(signedChain, "<kd:DrawerType>2<", "<kd:DrawerType>5<")},
  };
  // Each change must make verifying everything give kBadSignature rather than pass.
  for (const Case& c : cases) {
    LONG verdict = all(c.xml);
    EXPECT_EQ(verdict, kestrel::kBadSignature) << c.what;
  }
  // The paying bank's record now claims another role: its signature does not hold.
  LONG result = -1;
  // verifyVisaBk checks type 5. A record edited to claim that type still fails, because the paying
  // bank signed the original record.
  ASSERT_EQ(component_->verifyVisaBk(Text(replaced(signedChain, "<kd:DrawerType>2<", "<kd:DrawerType>5<")), nullptr, 0,
                                     0, 0, &result),
            S_OK);
  EXPECT_EQ(result, kestrel::kBadSignature);
}

TEST_F(DocumentTest, CountsSignaturesByType) {
  std::string signedChain = chain();
  ASSERT_FALSE(signedChain.empty());
  // The chain holds one signature each of types 1, 2, 7 and 8, so type 0 gives 4 and type 6 gives
  // 0.
  EXPECT_EQ(count(0, signedChain), 4);
  EXPECT_EQ(count(1, signedChain), 1);
  EXPECT_EQ(count(2, signedChain), 1);
  EXPECT_EQ(count(7, signedChain), 1);
  EXPECT_EQ(count(6, signedChain), 0);
  // An unsigned but well-formed document counts 0 and leaves the error code at 0. Malformed XML
  // returns kBadFormat and also sets it.
  EXPECT_EQ(count(1, kCheque), 0);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(count(1, "<Cheque>"), kestrel::kBadFormat);
  EXPECT_EQ(errorCode(), kestrel::kBadFormat);
  EXPECT_EQ(count(13, kCheque), kestrel::kInvalidParameter);

  // A second transfer gets the next Id and is counted.
  BSTR result = nullptr;
  // Signing a transfer again on the signed chain numbers the Id after the existing one.
  ASSERT_EQ(component_->signTrnsf(Text(signedChain), Text("CN=Drawer"), 0, 0, &result), S_OK);
  std::optional<std::string> more = take(result);
  ASSERT_TRUE(more) << errorCode();
  EXPECT_NE(more->find("Id=\"transfer-2\""), std::string::npos);
  EXPECT_EQ(count(7, *more), 2);
  EXPECT_EQ(byPart(7, 2, *more), 0);
  EXPECT_EQ(all(*more), 0);
}

TEST_F(DocumentTest, EveryRoleMethodSignsItsRole) {
  using Method = HRESULT (IKestrelComponent::*)(BSTR, BSTR, LONG, LONG, BSTR*);
  struct Case {
    const char* what;
    Method method;
    LONG type;
    const char* id;
  } cases[] = {
      {"signTrnsf", &IKestrelComponent::signTrnsf, 7, "transfer-1"},
      {"signDep", &IKestrelComponent::signDep, 8, "deposit-1"},
      {"signTrnBck", &IKestrelComponent::signTrnBck, 9, "transferBack-1"},
      {"signCncl", &IKestrelComponent::signCncl, 10, "cancel-1"},
      {"signDiscnt", &IKestrelComponent::signDiscnt, 11, "discount-1"},
      {"signCnclDiscnt", &IKestrelComponent::signCnclDiscnt, 12, "cancelDiscount-1"},
  };
  for (const Case& c : cases) {
    BSTR result = nullptr;
    ASSERT_EQ((component_.get()->*c.method)(Text(kCheque), Text("CN=Drawer"), 0, 0, &result), S_OK);
    std::optional<std::string> signedXml = take(result);
    ASSERT_TRUE(signedXml) << c.what << " " << errorCode();
    EXPECT_NE(signedXml->find(std::string("Id=\"") + c.id + "\""), std::string::npos) << c.what;
    EXPECT_EQ(count(c.type, *signedXml), 1) << c.what;
    EXPECT_EQ(byPart(c.type, 1, *signedXml), 0) << c.what;
  }
  // signDrwr accepts types 1 to 6 with the paying bank's identity.
  for (LONG type = 1; type <= 6; ++type) {
    std::optional<std::string> signedXml = drawer(type, kCheque, "Paying Bank");
    ASSERT_TRUE(signedXml) << type << " " << errorCode();
    EXPECT_EQ(count(type, *signedXml), 1) << type;
  }
  using Verify = HRESULT (IKestrelComponent::*)(BSTR, BSTR, LONG, LONG, LONG, LONG*);
  // Each verifier checks the role type it is paired with here.
  const std::pair<LONG, Verify> verifiers[] = {{2, &IKestrelComponent::verifyPayingBk},
                                              {3, &IKestrelComponent::verifyAcptBk},
                                              {4, &IKestrelComponent::verifyGrntBk},
                                              {5, &IKestrelComponent::verifyVisaBk},
                                              {6, &IKestrelComponent::verifyWdlBk}};
  for (const auto& [type, verify] : verifiers) {
    std::optional<std::string> signedXml = drawer(type, kCheque, "Paying Bank");
    ASSERT_TRUE(signedXml);
    LONG result = -1;
    ASSERT_EQ((component_.get()->*verify)(Text(*signedXml), nullptr, 0, 0, 0, &result), S_OK);
    EXPECT_EQ(result, 0) << type;
  }
  EXPECT_FALSE(drawer(0, kCheque, "CN=Drawer"));
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
  EXPECT_FALSE(drawer(13, kCheque, "CN=Drawer"));
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
  // An unclosed tag gives kBadFormat instead of a signature.
  EXPECT_FALSE(drawer(1, "<Cheque", "CN=Drawer"));
  EXPECT_EQ(errorCode(), kestrel::kBadFormat);
}

TEST_F(DocumentTest, UpdatesUseTheLastSigner) {
  BSTR result = nullptr;
  // With no earlier signature in this object there is no signer to reuse, so the result is null
  // and kNoSignContext is reported.
  ASSERT_EQ(component_->signDepUpdate(Text(kCheque), &result), S_OK);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kNoSignContext);

  ASSERT_TRUE(drawer(2, kCheque, "Paying Bank"));
  // The update reuses the last signer, the paying bank. signCert confirms this, even though the
  // document passed is the unsigned cheque.
  ASSERT_EQ(component_->signDepUpdate(Text(kCheque), &result), S_OK);
  std::optional<std::string> deposited = take(result);
  ASSERT_TRUE(deposited) << errorCode();
  EXPECT_EQ(byPart(8, 1, *deposited), 0);
  EXPECT_EQ(signCert(), base64(bank_.certificateDer));
  ASSERT_EQ(component_->signDrwrUpdate(4, Text(*deposited), &result), S_OK);
  std::optional<std::string> guaranteed = take(result);
  ASSERT_TRUE(guaranteed) << errorCode();
  EXPECT_EQ(all(*guaranteed, "Paying Bank"), 0);
  // An unknown type such as 99 reports kInvalidParameter.
  ASSERT_EQ(component_->signDrwrUpdate(99, Text(*deposited), &result), S_OK);
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
}

TEST_F(DocumentTest, SignCertAndTimestampFollowTheLastSignature) {
  std::optional<std::string> none = signCert();
  EXPECT_FALSE(none);
  std::optional<std::string> drawn = drawer(1, kCheque, "CN=Drawer");
  ASSERT_TRUE(drawn);
  EXPECT_EQ(signCert(), base64(drawer_.certificateDer));
  BSTR result = nullptr;
  ASSERT_EQ(component_->getSignTimestamp(&result), S_OK);
  std::optional<std::string> stamp = take(result);
  ASSERT_TRUE(stamp);
  // The timestamp is 19 characters and appears verbatim in the signed XML.
  EXPECT_EQ(stamp->size(), 19u) << *stamp;
  EXPECT_NE(drawn->find(*stamp), std::string::npos) << "the signed record holds the time";

  std::optional<std::string> banked = drawer(2, *drawn, "Paying Bank");
  ASSERT_TRUE(banked);
  EXPECT_EQ(signCert(), base64(bank_.certificateDer));
  // Verifying the drawer's part makes signCert return the drawer's certificate again, replacing
  // the paying bank's.
  EXPECT_EQ(byPart(1, 1, *banked), 0);
  EXPECT_EQ(signCert(), base64(drawer_.certificateDer)) << "verification sets it too";
}

TEST_F(DocumentTest, VerificationArgumentsAreChecked) {
  std::optional<std::string> drawn = drawer(1, kCheque, "CN=Drawer");
  ASSERT_TRUE(drawn);
  EXPECT_EQ(byPart(1, 0, *drawn), kestrel::kInvalidParameter);
  EXPECT_EQ(byPart(14, 1, *drawn), kestrel::kInvalidParameter);
  EXPECT_EQ(byPart(1, 1, "not xml"), kestrel::kBadFormat);
  // A document without any signature gives kCertNotFound.
  EXPECT_EQ(all(kCheque), kestrel::kCertNotFound);
  // A plain signature next to a role signature is checked by verifyAllDrwr too.
  importNew("CN=Xml Signer,O=Penwright Tests,C=TW");
  // A plain XML signature added next to the role signature is verified by verifyAllDrwr as well.
  // Changing 1500 to 1501 breaks both signatures.
  std::optional<std::string> mixed = ifxSign(*drawn, "Xml Signer");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(all(*mixed), 0);
  EXPECT_EQ(all(replaced(*mixed, "1500", "1501")), kestrel::kBadSignature);
}

}  // namespace
}  // namespace kestrel_component_test
