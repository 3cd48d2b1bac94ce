// createPKCS10 -> the CA issues -> acceptPKCS7 / CAPIAcceptPKCS7 -> the new
// identity signs; and picking the user certificate out of a CA's answer.
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "KestrelComponent/Errors.h"
#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

// Parses DER into a new X509 that the caller must free, or returns null when the bytes do not
// parse.
X509* certificateOf(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// PKCS#7 certs-only (DER) holding the certificates in the order given.
std::string certsOnly(const std::vector<std::string>& certificates) {
  // A signed-type PKCS#7 with empty data content and no signers, which is the certs-only form.
  // Certificates go in the order given, and the tests vary that order.
  PKCS7* p7 = PKCS7_new();
  PKCS7_set_type(p7, NID_pkcs7_signed);
  PKCS7_content_new(p7, NID_pkcs7_data);
  for (const std::string& der : certificates) {
    X509* certificate = certificateOf(der);
    // PKCS7_add_certificate takes its own reference, so the local copy is freed at once.
    PKCS7_add_certificate(p7, certificate);
    X509_free(certificate);
  }
  unsigned char* out = nullptr;
  // With a null buffer pointer i2d allocates the output, which is copied into the string and then
  // released with OPENSSL_free.
  int length = i2d_PKCS7(p7, &out);
  std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(length));
  OPENSSL_free(out);
  PKCS7_free(p7);
  return der;
}

// Same 64-character line rule as the component's PEM output; for example, 130 Base64 characters
// give lines of 64, 64 and 2.
std::string pemOf(const std::string& title, const std::string& der) {
  std::string text = base64(der);
  std::string pem = "-----BEGIN " + title + "-----\n";
  for (size_t i = 0; i < text.size(); i += 64) pem += text.substr(i, 64) + "\n";
  return pem + "-----END " + title + "-----\n";
}

struct Request {
  X509_REQ* request = nullptr;
  // Takes the CSR as Base64, the form createPKCS10 returns. request stays null if the DER does not
  // parse, and the other members assume it parsed.
  explicit Request(const std::string& base64Der) {
    std::string der = unbase64(base64Der);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    request = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
  }
  ~Request() { X509_REQ_free(request); }
  std::string subject() const {
    char buffer[256];
    // X509_NAME_oneline gives the slash form, such as "/C=TW/O=.../CN=...", cut to the 256-byte
    // buffer.
    X509_NAME_oneline(X509_REQ_get_subject_name(request), buffer, sizeof buffer);
    return buffer;
  }
  int keyBits() const { return EVP_PKEY_get_bits(X509_REQ_get0_pubkey(request)); }
  int keyType() const { return EVP_PKEY_get_base_id(X509_REQ_get0_pubkey(request)); }
};

class Enrolment : public ComponentTest {
 protected:
  // An empty oid asks for the default key type, which the RsaDefault case expects to be RSA.
  std::optional<std::string> request(const std::string& dn, const std::string& oid = "") {
    BSTR result = nullptr;
    EXPECT_EQ(component_->createPKCS10(Text(dn), Text(oid), &result), S_OK);
    return take(result);
  }
};

struct KeyCase {
  const char* name;
  const char* oid;
  // EVP_PKEY base id that the request's key must have.
  int type;
  const char* how;  // "single" certificate, "p7" certs-only, "pem" certs-only in PEM, "capi" through CAPIAcceptPKCS7
};

class EnrolmentKinds : public Enrolment, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EnrolmentKinds, RequestIssueAcceptSign) {
  const KeyCase& c = GetParam();
  std::optional<std::string> csr = request("CN=New User,O=Penwright Tests,C=TW", c.oid);
  ASSERT_TRUE(csr) << "error " << errorCode();
  Request parsed(*csr);
  ASSERT_NE(parsed.request, nullptr);
  EXPECT_EQ(parsed.subject(), "/C=TW/O=Penwright Tests/CN=New User") << "first field of the text is the last in DER";
  EXPECT_EQ(parsed.keyType(), c.type);
  // The request must carry a valid signature made with its own public key.
  EXPECT_EQ(X509_REQ_verify(parsed.request, X509_REQ_get0_pubkey(parsed.request)), 1);

  // signRequest returns the issued certificate as DER, or an empty string on failure.
  std::string issued = pki().signRequest(unbase64(*csr));
  ASSERT_FALSE(issued.empty());
  std::string how = c.how;
  // The four forms put the user certificate before and after the CA certificate, so acceptance
  // must pick it by content, not by position. CAPIAcceptPKCS7 reports through its out value;
  // acceptPKCS7 reports only through errorCode().
  if (how == "capi") {
    LONG result = -1;
    ASSERT_EQ(component_->CAPIAcceptPKCS7(Text(base64(certsOnly({pki().caDer(), issued}))), 0, &result), S_OK);
    EXPECT_EQ(result, 0);
  } else {
    std::string text = how == "single" ? base64(issued)
                       : how == "p7"   ? base64(certsOnly({issued, pki().caDer()}))
                                       : pemOf("PKCS7", certsOnly({pki().caDer(), issued}));
    ASSERT_EQ(component_->acceptPKCS7(Text(text)), S_OK);
  }
  EXPECT_EQ(errorCode(), 0);

  // Accepted identities are stored with an empty password.
  std::optional<std::string> signature = sign("hello", "New User", 0, "");
  ASSERT_TRUE(signature) << "error " << errorCode();
  EXPECT_EQ(verify(*signature, "hello", 0, "New User"), 0);
}

// The lambda names each instance after KeyCase::name.
INSTANTIATE_TEST_SUITE_P(Keys, EnrolmentKinds,
                         ::testing::Values(KeyCase{"RsaDefault", "", EVP_PKEY_RSA, "single"},
                                           KeyCase{"RsaOid", "1.2.840.113549.1.1.1", EVP_PKEY_RSA, "p7"},
                                           KeyCase{"EcPublicKeyOid", "1.2.840.10045.2.1", EVP_PKEY_EC, "pem"},
                                           KeyCase{"P256Oid", "1.2.840.10045.3.1.7", EVP_PKEY_EC, "capi"}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST_F(Enrolment, KeySizeComesFromGenKeyFlags) {
  // The upper 16 bits carry the key size: 3072 << 16 | 0x1 is 0x0C000001, and the request key then
  // has 3072 bits.
  ASSERT_EQ(component_->put_GenKeyFlags(3072 << 16 | 0x1), S_OK);
  std::optional<std::string> csr = request("CN=Big Key");
  ASSERT_TRUE(csr);
  EXPECT_EQ(Request(*csr).keyBits(), 3072);

  // 512 and 16384 in the same bits are both refused as kInvalidParameter, and no request comes
  // back.
  for (LONG flags : {512 << 16, 16384 << 16}) {
    ASSERT_EQ(component_->put_GenKeyFlags(flags), S_OK);
    EXPECT_FALSE(request("CN=Bad Size")) << flags;
    EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
  }
}

TEST_F(Enrolment, BadRequests) {
  // The name texts cover empty input, a field with no value, an empty element, an unknown field, a
  // country longer than two letters and a trailing backslash, all kInvalidParameter. An OID that
  // is not an accepted key type, and text that is no OID, are kNotSupported.
  struct {
    const char* dn;
    const char* oid;
    kestrel::ErrorCode code;
  } cases[] = {
      {"", "", kestrel::kInvalidParameter},
      {"CN", "", kestrel::kInvalidParameter},
      {"CN=A,,O=B", "", kestrel::kInvalidParameter},
      {"NOSUCHFIELD=x", "", kestrel::kInvalidParameter},
      {"C=Taiwan", "", kestrel::kInvalidParameter},
      {"CN=A\\", "", kestrel::kInvalidParameter},
      {"CN=A", "1.2.840.10040.4.1", kestrel::kNotSupported},
      {"CN=A", "not an oid", kestrel::kNotSupported},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(request(c.dn, c.oid)) << c.dn << " / " << c.oid;
    EXPECT_EQ(errorCode(), c.code) << c.dn << " / " << c.oid;
  }
}

TEST_F(Enrolment, NameTextEscapesAndBlanks) {
  // Blanks around fields, equals signs and values are trimmed, and "\\," keeps a comma inside the
  // value.
  std::optional<std::string> csr = request(" CN = Smith\\, Jones , O=Penwright Tests, C=TW");
  ASSERT_TRUE(csr);
  EXPECT_EQ(Request(*csr).subject(), "/C=TW/O=Penwright Tests/CN=Smith, Jones");
}

TEST_F(Enrolment, AcceptErrors) {
  // A certificate no waiting key belongs to.
  kestrel_test::TestIdentity stranger = pki().issue("CN=Stranger", "EC");
  LONG result = -1;
  ASSERT_EQ(component_->CAPIAcceptPKCS7(Text(base64(stranger.certificateDer)), 0, &result), S_OK);
  EXPECT_EQ(result, kestrel::kNoPendingRequest);
  // Empty text, non-Base64 text, Base64 of non-DER bytes, and a certs-only structure with no
  // certificates each fail as kBadFormat through both entry points.
  for (const std::string& bad : {std::string(""), std::string("%%"), base64("not der"), base64(certsOnly({}))}) {
    ASSERT_EQ(component_->CAPIAcceptPKCS7(Text(bad), 0, &result), S_OK);
    EXPECT_EQ(result, kestrel::kBadFormat) << bad;
    ASSERT_EQ(component_->acceptPKCS7(Text(bad)), S_OK);
    EXPECT_EQ(errorCode(), kestrel::kBadFormat) << bad;
  }
}

TEST_F(Enrolment, UserCertificateIsTheOneThatIssuedNothing) {
  kestrel_test::TestIdentity user = pki().issue("CN=User,O=Penwright Tests,C=TW", "EC");
  // Certs-only in either order as Base64 or PEM, a single PEM certificate, and two concatenated
  // PEM certificates must all yield the user certificate as Base64 DER, never the CA's.
  for (const std::string& input :
       {base64(certsOnly({pki().caDer(), user.certificateDer})), base64(certsOnly({user.certificateDer, pki().caDer()})),
        pemOf("PKCS7", certsOnly({pki().caDer(), user.certificateDer})), user.certificatePem,
        pemOf("CERTIFICATE", pki().caDer()) + user.certificatePem}) {
    BSTR result = nullptr;
    ASSERT_EQ(component_->CAPIPKCS7GetUserCertificate(Text(input), &result), S_OK);
    EXPECT_EQ(take(result), base64(user.certificateDer));
  }
  BSTR result = nullptr;
  // Unparseable input leaves the result null and sets kBadFormat.
  ASSERT_EQ(component_->CAPIPKCS7GetUserCertificate(Text("garbage"), &result), S_OK);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kBadFormat);
}

}  // namespace
}  // namespace kestrel_component_test
