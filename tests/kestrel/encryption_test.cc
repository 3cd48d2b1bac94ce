// Envelopes (CAPIEncrypt, CAPICertEncrypt, CAPIDecrypt) and password
// encryption (CAPISymmetricEncrypt / CAPISymmetricDecrypt): round trips,
// interoperation with the openssl command both ways, and the error codes.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "KestrelComponent/Errors.h"
#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

constexpr int kRsaUsage = 0xE0;  // digitalSignature, nonRepudiation, keyEncipherment
constexpr int kEcUsage = 0xC8;   // digitalSignature, nonRepudiation, keyAgreement
// DER of the rsaesOaep and dhSinglePass-stdDH-sha256kdf-scheme OIDs.
const std::string kOaepOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x07", 11);
const std::string kEcdhSha256Oid("\x06\x06\x2B\x81\x04\x01\x0B\x01", 8);
// Content types: envelopedData and authEnvelopedData.
const std::string kEnvelopedOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x03", 11);
const std::string kAuthEnvelopedOid("\x06\x0B\x2A\x86\x48\x86\xF7\x0D\x01\x09\x10\x01\x17", 13);

class Encryption : public ComponentTest {
 protected:
  // Writes content under the sandbox's files folder and sets its mode, returning the full path for
  // openssl arguments. Private keys are given mode 0600 by the caller.
  std::string file(const std::string& name, const std::string& content, mode_t mode = 0644) {
    std::string path = sandbox_.path("files/" + name);
    penwright_test::writeFileText(path, content);
    chmod(path.c_str(), mode);
    return path;
  }
  // Signs once so the object keeps the identity CAPIDecrypt uses.
  void keep(const std::string& subject) { ASSERT_TRUE(sign("keep", subject)) << subject; }

  // Encrypts to the certificate found for subject. store and keyUsage reach CAPIEncrypt as given,
  // and the third argument is always 0.
  std::optional<std::string> encrypt(const std::string& subject, const std::string& data, LONG flags = 0,
                                     LONG store = 0, LONG keyUsage = 0) {
    BSTR result = nullptr;
    EXPECT_EQ(component_->CAPIEncrypt(Text(subject), store, 0, Text(data), flags, keyUsage, &result), S_OK);
    return take(result);
  }
  std::optional<std::string> certEncrypt(const std::string& certificate, const std::string& data, LONG flags = 0) {
    BSTR result = nullptr;
    EXPECT_EQ(component_->CAPICertEncrypt(Text(certificate), Text(data), flags, &result), S_OK);
    return take(result);
  }
  // Decrypts with the identity the last keep() left on the object, not one picked from the
  // envelope's recipient, as EnvelopeErrors shows.
  std::optional<std::string> decrypt(const std::string& cipher, LONG flags = 0, LONG keyUsage = 0) {
    BSTR result = nullptr;
    EXPECT_EQ(component_->CAPIDecrypt(Text(cipher), flags, keyUsage, &result), S_OK);
    return take(result);
  }
  // algorithm is a number from 1 to 6 (PasswordRoundTripPerAlgorithm); 0, 7 and -1 are refused.
  std::optional<std::string> seal(LONG algorithm, const std::string& password, const std::string& data) {
    BSTR result = nullptr;
    EXPECT_EQ(component_->CAPISymmetricEncrypt(algorithm, Text(password), Text(data), &result), S_OK);
    return take(result);
  }
  std::optional<std::string> open(LONG algorithm, const std::string& password, const std::string& cipher) {
    BSTR result = nullptr;
    EXPECT_EQ(component_->CAPISymmetricDecrypt(algorithm, Text(password), Text(cipher), &result), S_OK);
    return take(result);
  }
};

// One row per envelope kind; flags go straight to CAPIEncrypt.
struct EnvelopeCase {
  const char* name;
  const char* keyType;
  LONG flags;
  const std::string* keyOid;  // OID the recipient info must carry
  // Content type OID expected directly after the outer SEQUENCE header.
  const std::string* typeOid;
};

// keyOid is null for the row with flag 0x1, because that row checks instead that no OAEP OID
// appears.
const EnvelopeCase kEnvelopeCases[] = {
    {"RSA OAEP CBC", "RSA", 0, &kOaepOid, &kEnvelopedOid},
    {"RSA OAEP GCM", "RSA", 0x2, &kOaepOid, &kAuthEnvelopedOid},
    {"RSA PKCS1 CBC", "RSA", 0x1, nullptr, &kEnvelopedOid},
    {"EC CBC", "EC", 0, &kEcdhSha256Oid, &kEnvelopedOid},
    {"EC GCM", "EC", 0x2, &kEcdhSha256Oid, &kAuthEnvelopedOid},
};

TEST_F(Encryption, EnvelopesRoundTripAndOpensslOpensThem) {
  kestrel_test::TestIdentity rsa = importNew("CN=Rita,O=Penwright Tests,C=TW", "RSA", kRsaUsage);
  kestrel_test::TestIdentity ec = importNew("CN=Eddie,O=Penwright Tests,C=TW", "EC", kEcUsage);
  const std::string text = "geheim \xE6\xA9\x9F\xE5\xAF\x86 text";
  for (const EnvelopeCase& c : kEnvelopeCases) {
    bool isRsa = std::string(c.keyType) == "RSA";
    const kestrel_test::TestIdentity& who = isRsa ? rsa : ec;
    std::string subject = isRsa ? "rita" : "eddie";
    // keep() runs on every row so the kept identity matches this row's recipient, switching
    // between the RSA and EC identities.
    keep(subject);
    std::optional<std::string> envelope = encrypt(subject, text, c.flags);
    ASSERT_TRUE(envelope) << c.name << " code " << errorCode();
    std::string der = unbase64(*envelope);
    // The outer header is a tag byte plus a few length bytes. For a long envelope starting 30 82
    // followed by two length bytes, the OID begins at offset 4, so any offset under 8 places it
    // directly after the header.
    EXPECT_LT(der.find(*c.typeOid), 8u) << c.name;  // right after the outer SEQUENCE header
    if (c.keyOid != nullptr) {
      EXPECT_NE(der.find(*c.keyOid), std::string::npos) << c.name;
    }
    // Flag 0x1 must keep the OAEP OID out of the envelope entirely.
    if (c.flags & 0x1) {
      EXPECT_EQ(der.find(kOaepOid), std::string::npos) << c.name;
    }
    EXPECT_EQ(decrypt(*envelope), text) << c.name;
    EXPECT_EQ(errorCode(), 0);

    // The same three file names are rewritten on every row, so openssl always reads this row's
    // envelope, certificate and key.
    std::string in = file("envelope.der", der);
    std::string certificate = file("recipient.pem", who.certificatePem);
    std::string key = file("recipient.key", who.keyPem, 0600);
    std::string out = sandbox_.path("files/plain.out");
    // openssl must open the envelope with only the recipient's certificate and key, and its output
    // must equal the original text byte for byte.
    EXPECT_EQ(openssl({"cms", "-decrypt", "-inform", "DER", "-in", in, "-recip", certificate, "-inkey", key,
                       "-out", out}),
              0)
        << c.name;
    EXPECT_EQ(penwright_test::readFileText(out), text) << c.name;
  }
}

TEST_F(Encryption, BinaryDataGoesInAndOutAsBase64) {
  importNew("CN=Rita,O=Penwright Tests,C=TW", "RSA", kRsaUsage);
  keep("rita");
  std::string bytes("\0\xFF\xFE binary\r\n", 11);
  // With flag 0x10 the data argument is Base64 and the decoded bytes are encrypted; the same flag
  // on decrypt returns them as Base64.
  std::optional<std::string> envelope = encrypt("rita", base64(bytes), 0x10);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(decrypt(*envelope, 0x10), base64(bytes));
  // Not UTF-8: as text it cannot be handed out.
  EXPECT_EQ(decrypt(*envelope), std::nullopt);
  EXPECT_EQ(errorCode(), kestrel::kBadFormat);
  // Under 0x10, input that is not Base64 is a bad parameter rather than a bad format.
  EXPECT_EQ(encrypt("rita", "not base64!", 0x10), std::nullopt);
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
}

TEST_F(Encryption, CertEncryptTakesPemOrBase64Der) {
  kestrel_test::TestIdentity ec = importNew("CN=Eddie,O=Penwright Tests,C=TW", "EC", kEcUsage);
  keep("eddie");
  // The same certificate, given once as PEM and once as bare Base64 DER, must give envelopes that
  // the kept EC identity opens.
  for (const std::string& certificate : {ec.certificatePem, base64(ec.certificateDer)}) {
    std::optional<std::string> envelope = certEncrypt(certificate, "for eddie");
    ASSERT_TRUE(envelope) << errorCode();
    EXPECT_EQ(decrypt(*envelope), "for eddie");
  }
  EXPECT_EQ(certEncrypt("not a certificate", "x"), std::nullopt);
  EXPECT_EQ(errorCode(), kestrel::kBadFormat);
}

TEST_F(Encryption, WeOpenOpensslEnvelopes) {
  kestrel_test::TestIdentity rsa = importNew("CN=Rita,O=Penwright Tests,C=TW", "RSA", kRsaUsage);
  kestrel_test::TestIdentity ec = importNew("CN=Eddie,O=Penwright Tests,C=TW", "EC", kEcUsage);
  std::string content = file("content.txt", "sealed by openssl");
  // Each pass rewrites recipient.pem and envelope.der. keep() selects the matching identity before
  // decrypting, because decrypt uses only the kept identity.
  for (const auto* who : {&rsa, &ec}) {
    std::string certificate = file("recipient.pem", who->certificatePem);
    std::string out = sandbox_.path("files/envelope.der");
    // -binary stops openssl from converting line endings, so the decrypted text must match
    // exactly.
    ASSERT_EQ(openssl({"cms", "-encrypt", "-binary", "-outform", "DER", "-aes256", "-in", content, "-out", out,
                       certificate}),
              0);
    keep(who == &rsa ? "rita" : "eddie");
    EXPECT_EQ(decrypt(base64(penwright_test::readFileText(out))), "sealed by openssl");
  }
}

TEST_F(Encryption, EnvelopeErrors) {
  importNew("CN=Rita,O=Penwright Tests,C=TW", "RSA", kRsaUsage);
  importNew("CN=Eddie,O=Penwright Tests,C=TW", "EC", kEcUsage);
  // Encrypting needs no kept identity; only decryption does.
  std::optional<std::string> forRita = encrypt("rita", "hello");
  ASSERT_TRUE(forRita);

  // No identity kept yet, then one that is not the recipient.
  EXPECT_EQ(decrypt(*forRita), std::nullopt);
  EXPECT_EQ(errorCode(), kestrel::kCertNotFound);
  keep("eddie");
  EXPECT_EQ(decrypt(*forRita), std::nullopt);
  EXPECT_EQ(errorCode(), kestrel::kCertNotFound);

  keep("rita");
  // Key usage 0x20 on decrypt is accepted for Rita's RSA certificate.
  EXPECT_EQ(decrypt(*forRita, 0, 0x20), "hello");
  EXPECT_EQ(decrypt(*forRita, 0, 0x08), std::nullopt);  // Rita's certificate has no keyAgreement
  EXPECT_EQ(errorCode(), kestrel::kKeyUsageMismatch);

  // An altered envelope: the content decrypts to garbage or fails padding.
  std::string der = unbase64(*forRita);
  der[der.size() - 3] ^= 0x01;
  EXPECT_NE(decrypt(base64(der)), "hello");
  // Non-Base64 text, Base64 of bytes that are not DER, and the empty string each fail as
  // kBadFormat.
  for (const std::string& bad : {std::string("garbage!"), base64("not DER"), std::string()}) {
    EXPECT_EQ(decrypt(bad), std::nullopt);
    EXPECT_EQ(errorCode(), kestrel::kBadFormat) << bad;
  }

  // The key usage 0x08 that gave kKeyUsageMismatch on decrypt gives kCertNotFound here, since none
  // of Rita's certificates qualifies. A blank subject and store 7 are bad parameters.
  struct {
    const char* subject;
    LONG store;
    LONG keyUsage;
    LONG code;
  } cases[] = {{"nobody", 0, 0, kestrel::kCertNotFound},
               {"rita", 0, 0x08, kestrel::kCertNotFound},
               {"  ", 0, 0, kestrel::kInvalidParameter},
               {"rita", 7, 0, kestrel::kInvalidParameter}};
  for (const auto& c : cases) {
    EXPECT_EQ(encrypt(c.subject, "x", 0, c.store, c.keyUsage), std::nullopt) << c.subject;
    EXPECT_EQ(errorCode(), c.code) << c.subject << " store " << c.store;
  }
  // Store 1 is accepted, so the store 7 refusal is about that value, not about any non-zero store.
  EXPECT_TRUE(encrypt("rita", "x", 0, 1));
}

TEST_F(Encryption, PasswordRoundTripPerAlgorithm) {
  // Algorithms 1 to 6 each round-trip plain, empty and 1000-byte text.
  for (LONG algorithm = 1; algorithm <= 6; ++algorithm) {
    for (const std::string& text : {std::string("top secret \xE6\xA9\x9F"), std::string(),
                                    std::string(1000, 'x')}) {
      std::optional<std::string> sealed = seal(algorithm, "pa55word", text);
      ASSERT_TRUE(sealed) << algorithm;
      // Layout read here: byte 0 is the format version 1, byte 1 the algorithm number, and bytes 2
      // to 5 the iteration count, big-endian.
      std::string bytes = unbase64(*sealed);
      EXPECT_EQ(bytes[0], 1);
      EXPECT_EQ(bytes[1], algorithm);
      EXPECT_EQ(bytes.substr(2, 4), std::string("\x00\x01\x86\xA0", 4));  // 100000 iterations
      EXPECT_EQ(open(algorithm, "pa55word", *sealed), text) << algorithm;
      EXPECT_EQ(errorCode(), 0);
    }
    // A fresh salt and IV every time.
    EXPECT_NE(seal(algorithm, "pw", "same"), seal(algorithm, "pw", "same"));
  }
}

TEST_F(Encryption, PasswordErrors) {
  // These two algorithms cover both IV sizes: 6 uses a 12-byte IV and 3 a 16-byte one.
  for (LONG algorithm : {3, 6}) {
    std::optional<std::string> sealed = seal(algorithm, "right", "the data");
    ASSERT_TRUE(sealed);
    std::string bytes = unbase64(*sealed);
    // After the 2-byte header and the 4-byte count comes a 16-byte salt at offset 6. The IV
    // therefore starts at 22 and the ciphertext at 22 plus the IV size, which is 34 for algorithm
    // 6.
    size_t ivSize = algorithm == 6 ? 12 : 16;
    EXPECT_EQ(open(algorithm, "wrong", *sealed), std::nullopt);
    // A wrong password gives kWrongPin, not a format error.
    EXPECT_EQ(errorCode(), kestrel::kWrongPin) << algorithm;

    // Changing the version or algorithm byte is caught as kBadFormat. Changes to the count, salt,
    // IV, ciphertext or last byte all surface as kWrongPin. Offset 5 flips the low bit of the
    // count, so 100000 becomes 100001 and the derived key changes.
    struct {
      const char* part;
      size_t offset;
      LONG code;
    } altered[] = {{"version", 0, kestrel::kBadFormat},
                   {"algorithm", 1, kestrel::kBadFormat},
                   {"iterations", 5, kestrel::kWrongPin},
                   {"salt", 6, kestrel::kWrongPin},
                   {"iv", 22, kestrel::kWrongPin},
                   {"ciphertext", 22 + ivSize, kestrel::kWrongPin},
                   {"tag", bytes.size() - 1, kestrel::kWrongPin}};
    for (const auto& a : altered) {
      std::string changed = bytes;
      changed[a.offset] ^= 0x01;
      EXPECT_EQ(open(algorithm, "right", base64(changed)), std::nullopt) << a.part;
      EXPECT_EQ(errorCode(), a.code) << algorithm << " " << a.part;
    }
    // Truncations to 0, 5 and 30 bytes, and to all but the last byte, must each fail with a
    // non-zero code; which code is not fixed.
    for (size_t keep : {size_t{0}, size_t{5}, size_t{30}, bytes.size() - 1}) {
      EXPECT_EQ(open(algorithm, "right", base64(bytes.substr(0, keep))), std::nullopt) << keep;
      EXPECT_NE(errorCode(), 0) << keep;
    }
    // Iterations a crafted text asks for are bounded, not run.
    std::string slow = bytes;
    // 0xFFFFFFFF as the count is refused as kBadFormat instead of being run.
    slow.replace(2, 4, std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_EQ(open(algorithm, "right", base64(slow)), std::nullopt);
    EXPECT_EQ(errorCode(), kestrel::kBadFormat);
    // Text of another algorithm.
    EXPECT_EQ(open(algorithm == 3 ? 1 : 4, "right", *sealed), std::nullopt);
    EXPECT_EQ(errorCode(), kestrel::kBadFormat);
  }
  // Non-Base64 input is a bad format here, unlike the 0x10 encrypt path, which calls it a bad
  // parameter.
  EXPECT_EQ(open(3, "right", "not base64!"), std::nullopt);
  EXPECT_EQ(errorCode(), kestrel::kBadFormat);
  for (LONG algorithm : {0, 7, -1}) {
    EXPECT_EQ(seal(algorithm, "pw", "x"), std::nullopt);
    EXPECT_EQ(errorCode(), kestrel::kInvalidParameter) << algorithm;
  }
  // An empty password is a bad parameter for both seal and open.
  EXPECT_EQ(seal(3, "", "x"), std::nullopt);
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
  EXPECT_EQ(open(3, "", "AAAA"), std::nullopt);
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
}

}  // namespace
}  // namespace kestrel_component_test
