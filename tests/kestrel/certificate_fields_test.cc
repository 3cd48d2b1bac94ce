// CAPICertGet*: fields of a certificate given as Base64 DER or PEM.
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <functional>

#include "KestrelComponent/Errors.h"
#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

using Getter = HRESULT (IKestrelComponent::*)(BSTR, LONG, BSTR*);

// Adds a helper that calls any of the CAPICertGet* methods, which share one signature.
class CertificateFields : public ComponentTest {
 protected:
  // The call must return S_OK even when no field comes back. take converts the out BSTR and frees
  // it, and maps null to nullopt, so a failure reads as no value instead of an empty string.
  std::optional<std::string> field(Getter getter, const std::string& certificate, LONG flags = 0) {
    BSTR result = nullptr;
    EXPECT_EQ((component_.get()->*getter)(Text(certificate), flags, &result), S_OK);
    return take(result);
  }
};

// Upper-case hex of a digest over the DER bytes; SHA-256 gives 64 characters and SHA-1 gives 40.
std::string hexDigest(const std::string& der, const EVP_MD* md) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(der.data(), der.size(), value, &length, md, nullptr);
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(digits[value[i] >> 4]);
    out.push_back(digits[value[i] & 15]);
  }
  return out;
}

// Formats as "YYYY-MM-DD HH:MM:SS" in UTC; gmtime_r keeps the local time zone out of the text.
std::string utcText(time_t when) {
  char text[32];
  struct tm parts;
  gmtime_r(&when, &parts);
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// The expected serial and validity times come from parsing the same DER with OpenSSL outside the
// component. The Base64 DER and the PEM must give identical fields. Flag 1 asks for a SHA-1 digest
// and 0 for SHA-256. The common name is UTF-8 and must come back byte for byte.
TEST_F(CertificateFields, FieldsOfBase64AndPem) {
  kestrel_test::TestIdentity identity =
      pki().issue("CN=\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E,OU=Signing,O=Penwright Tests,C=TW", "EC", 0x80, -1, 30);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(identity.certificateDer.data());
  X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(identity.certificateDer.size()));
  ASSERT_NE(certificate, nullptr);
  // BN_bn2hex yields upper-case hex without a prefix; this string is the expected serial text.
  BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
  char* serialHex = BN_bn2hex(serial);
  std::string expectedSerial = serialHex;
  OPENSSL_free(serialHex);
  BN_free(serial);
  struct tm notBefore, notAfter;
  // ASN1_TIME_to_tm fills UTC fields, and timegm turns them back without any local zone, so
  // utcText reproduces the component's wall-clock text.
  ASN1_TIME_to_tm(X509_get0_notBefore(certificate), &notBefore);
  ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &notAfter);
  X509_free(certificate);

  for (const std::string& input : {base64(identity.certificateDer), identity.certificatePem}) {
    EXPECT_EQ(field(&IKestrelComponent::CAPICertGetSerialNumber, input), expectedSerial);
    EXPECT_EQ(field(&IKestrelComponent::CAPICertGetDigest, input), hexDigest(identity.certificateDer, EVP_sha256()));
    EXPECT_EQ(field(&IKestrelComponent::CAPICertGetDigest, input, 1), hexDigest(identity.certificateDer, EVP_sha1()));
    EXPECT_EQ(field(&IKestrelComponent::CAPICertGetSubject, input),
              "CN=\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E,OU=Signing,O=Penwright Tests,C=TW");
    EXPECT_EQ(field(&IKestrelComponent::CAPICertGetIssuer, input), "CN=Penwright Test CA,O=Penwright Tests,C=TW");
    EXPECT_EQ(field(&IKestrelComponent::CAPICertGetNotBefore, input), utcText(timegm(&notBefore)));
    EXPECT_EQ(field(&IKestrelComponent::CAPICertGetNotAfter, input), utcText(timegm(&notAfter)));
    EXPECT_EQ(errorCode(), 0);
  }
  // The serial text must hold only upper-case hex digits, with no separators or lower case.
  EXPECT_EQ(field(&IKestrelComponent::CAPICertGetSerialNumber, identity.certificatePem).value_or("").find_first_not_of(
                "0123456789ABCDEF"),
            std::string::npos);
}

// Every malformed input gives no text and sets kBadFormat, while the call itself still returns
// S_OK. This includes DER with trailing bytes and two PEM blocks joined together. Three getters
// are tried for each input.
TEST_F(CertificateFields, BadCertificatesGiveNoTextAndKeepTheCode) {
  kestrel_test::TestIdentity identity = pki().issue("CN=A", "EC");
  std::string der = identity.certificateDer;
  struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"empty", ""},
      {"not base64", "!!!!"},
      {"not a certificate", base64("hello world")},
      {"truncated", base64(der.substr(0, der.size() - 10))},
      {"trailing bytes", base64(der + "xx")},
      {"two certificates", identity.certificatePem + identity.certificatePem},
      {"broken PEM", "-----BEGIN CERTIFICATE-----\n%%%%\n-----END CERTIFICATE-----\n"},
  };
  for (const auto& c : cases) {
    for (Getter getter : {&IKestrelComponent::CAPICertGetSerialNumber, &IKestrelComponent::CAPICertGetSubject,
                          &IKestrelComponent::CAPICertGetNotAfter}) {
      EXPECT_EQ(field(getter, c.input), std::nullopt) << c.name;
      EXPECT_EQ(errorCode(), kestrel::kBadFormat) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrel_component_test
