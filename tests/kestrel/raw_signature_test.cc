// Raw signatures (CAPIPureSignEx, CAPIPureSignUpdate): what they make, the
// openssl command verifies over the data (dgst) and over its digest
// (pkeyutl), for RSA and EC keys in the store and on the token.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "KestrelComponent/Errors.h"
#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

// Wraps the raw-signing call and the two getters that expose what the last signing call left
// behind.
class RawSignature : public ComponentTest {
 protected:
  // Data is Base64 unless another encoding is given, with no issuer and no reader names. The
  // HRESULT must be S_OK even when signing fails, because the component's verdict comes back in
  // result. result starts at -1, so a call that never writes it matches neither success nor any
  // error code.
  LONG pureSign(const std::string& data, const std::string& subject, const std::string& pin, LONG flags,
                LONG hashAlgorithm, const std::string& provider = "", const std::string& encoding = "BASE64") {
    LONG result = -1;
    EXPECT_EQ(component_->CAPIPureSignEx(Text(data), Text(encoding), Text(subject), nullptr, Text(provider), Text(pin),
                                         flags, hashAlgorithm, 0, nullptr, nullptr, 0, &result),
              S_OK);
    return result;
  }
  // take turns the BSTR into an optional, and the tests read an empty one as nothing to read.
  std::optional<std::string> returnedSignature() {
    BSTR out = nullptr;
    EXPECT_EQ(component_->CAPIGetRtnSignature(&out), S_OK);
    return take(out);
  }
  std::optional<std::string> returnedCertificate() {
    BSTR out = nullptr;
    EXPECT_EQ(component_->CAPIGetRtnCert(&out), S_OK);
    return take(out);
  }
};

// PEM of the public key in a certificate (DER).
std::string publicKeyPem(const std::string& certificateDer) {
  // d2i_X509 advances the pointer it is given, so a separate pointer into the data is passed.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(certificateDer.data());
  X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size()));
  // An unparsable certificate yields an empty string, so the PEM file is empty and the openssl
  // check that uses it fails.
  if (!certificate) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  // X509_get0_pubkey adds no reference, so freeing the certificate alone releases the key.
  PEM_write_bio_PUBKEY(bio, X509_get0_pubkey(certificate));
  char* data = nullptr;
  // BIO_get_mem_data points into the BIO's own buffer, so the text is copied into pem before
  // BIO_free.
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  X509_free(certificate);
  return pem;
}

// r||s to ECDSA-Sig-Value DER.
std::string derFromPlain(const std::string& plain) {
  // Splits at the middle. A 64-byte P-256 value gives r from bytes 0 to 31 and s from bytes 32 to
  // 63, each read big-endian by BN_bin2bn.
  size_t half = plain.size() / 2;
  const auto* bytes = reinterpret_cast<const unsigned char*>(plain.data());
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // ECDSA_SIG_set0 takes ownership of both BIGNUMs, so ECDSA_SIG_free releases them along with the
  // signature.
  ECDSA_SIG_set0(sig, BN_bin2bn(bytes, static_cast<int>(half), nullptr),
                 BN_bin2bn(bytes + half, static_cast<int>(half), nullptr));
  unsigned char* der = nullptr;
  // With der null, i2d_ECDSA_SIG allocates the output buffer, which is copied and then released
  // with OPENSSL_free.
  int length = i2d_ECDSA_SIG(sig, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

// pkeyutl checks a signature against the bytes it is handed without hashing them. The digest is
// therefore computed here, with the algorithm the case expects the component to have used.
std::string digestOf(const std::string& data, const char* name) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out, &length, EVP_get_digestbyname(name), nullptr);
  return std::string(reinterpret_cast<char*>(out), length);
}

TEST_F(RawSignature, OpensslVerifiesStoreAndTokenSignatures) {
  ASSERT_TRUE(tokenReady());
  importNew("CN=Alice,O=Penwright Tests,C=TW", "RSA");
  importNew("CN=Bob,O=Penwright Tests,C=TW", "EC");
  // Each case pairs a hashAlgorithm number with the digest openssl checks against. In flags, 0x1
  // asks for RSA-PSS and 0x2 for an EC signature as plain r||s instead of DER. With hashAlgorithm
  // 0 the HashAlgorithm property chooses, and that case expects SHA-256.
  struct Case {
    const char* name;
    std::string subject, provider, pin;
    LONG flags, hashAlgorithm;
    const char* digest;
    bool rsa, pss, plain;
  } cases[] = {
      {"store RSA", "Alice", "", kPassword, 0, 2, "sha256", true, false, false},
      {"store RSA-PSS", "Alice", "", kPassword, 0x1, 3, "sha384", true, true, false},
      {"store ECDSA DER", "Bob", "", kPassword, 0, 0x800E, "sha512", false, false, false},
      {"store ECDSA r||s", "Bob", "", kPassword, 0x2, 0x800C, "sha256", false, false, true},
      {"token RSA, property digest", "Token Signer", kTokenLabel, kTokenPin, 0, 0, "sha256", true, false, false},
      {"token RSA-PSS", "Token Signer", kTokenLabel, kTokenPin, 0x1, 2, "sha256", true, true, false},
      {"token ECDSA DER", "Token EC Key", kTokenLabel, kTokenPin, 0, 3, "sha384", false, false, false},
      {"token ECDSA r||s", "Token EC Key", kTokenLabel, kTokenPin, 0x2, 4, "sha512", false, false, true},
  };
  // Eleven bytes with a NUL and 0xFF inside, so only a byte-exact path through Base64 verifies.
  const std::string data = std::string("raw\0\xFF bytes", 11);
  const std::string dataFile = file("data.bin", data);
  for (const Case& c : cases) {
    ASSERT_EQ(pureSign(base64(data), c.subject, c.pin, c.flags, c.hashAlgorithm, c.provider), 0) << c.name;
    std::optional<std::string> signature = returnedSignature();
    std::optional<std::string> certificate = returnedCertificate();
    ASSERT_TRUE(signature && certificate) << c.name;
    std::string bytes = unbase64(*signature);
    if (c.plain) {
      // The length follows the curve, not the digest: the sha512 token case also expects 64 bytes.
      EXPECT_EQ(bytes.size(), 64u) << c.name << ": P-256 gives two 32-byte halves";
      // openssl takes ECDSA signatures only as DER, so r||s is re-encoded first.
      bytes = derFromPlain(bytes);
    }
    std::string signatureFile = file("signature.bin", bytes);
    std::string keyFile = file("public.pem", publicKeyPem(unbase64(*certificate)));
    std::string digestFile = file("digest.bin", digestOf(data, c.digest));

    // dgst hashes the data file itself, while pkeyutl checks the signature against the digest
    // computed above. Passing both shows the component hashed the data with the digest the number
    // named.
    std::vector<std::string> dgst = {"dgst", std::string("-") + c.digest, "-verify", keyFile, "-signature",
                                     signatureFile};
    std::vector<std::string> pkeyutl = {"pkeyutl", "-verify", "-pubin", "-inkey", keyFile, "-in", digestFile,
                                        "-sigfile", signatureFile};
    if (c.pss) {
      // A salt length of -1 tells openssl the salt is as long as the digest. The component's PSS
      // signatures pass only if they use that length.
      dgst.insert(dgst.end(), {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:-1"});
      pkeyutl.insert(pkeyutl.end(), {"-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "rsa_pss_saltlen:-1"});
    }
    // For RSA, the digest option makes pkeyutl expect that algorithm's DigestInfo inside the
    // signature. ECDSA signs the bare digest, so EC cases need no such option.
    if (c.rsa)
      pkeyutl.insert(pkeyutl.end(), {"-pkeyopt", std::string("digest:") + c.digest});
    // dgst takes the file to hash as its last argument, so each copy appends its own file.
    std::vector<std::string> good = dgst;
    good.push_back(dataFile);
    EXPECT_EQ(openssl(good), 0) << c.name;
    EXPECT_EQ(openssl(pkeyutl), 0) << c.name;
    std::vector<std::string> other = dgst;
    // The same signature over other data must fail, or the two checks above would prove nothing.
    other.push_back(file("other.bin", "other data"));
    EXPECT_NE(openssl(other), 0) << c.name;
  }
}

TEST_F(RawSignature, RefusedArgumentsLeaveNothingToRead) {
  importNew("CN=Alice,O=Penwright Tests,C=TW", "RSA");
  // SHA-1, whether given as 1 or as its CALG number, is a known digest that is refused as not
  // supported. 5 and -1 name no digest at all and are invalid parameters.
  struct Case {
    const char* name;
    std::string subject, encoding;
    LONG hashAlgorithm;
    LONG code;
  } cases[] = {
      {"SHA-1", "Alice", "", 1, kestrel::kNotSupported},
      {"SHA-1 as CALG", "Alice", "", 0x8004, kestrel::kNotSupported},
      {"unknown digest number", "Alice", "", 5, kestrel::kInvalidParameter},
      {"negative digest number", "Alice", "", -1, kestrel::kInvalidParameter},
      {"unknown encoding", "Alice", "EBCDIC", 2, kestrel::kInvalidParameter},
      {"no such signer", "Nobody", "", 2, kestrel::kCertNotFound},
  };
  for (const Case& c : cases) {
    // A good signature comes first, with an empty encoding so the text itself is signed. It leaves
    // a signature and a certificate that the refused call below must clear.
    ASSERT_EQ(pureSign("data", "Alice", kPassword, 0, 2, "", ""), 0) << c.name;
    // Each case departs from the good call in one argument, and the result and errorCode must
    // carry the same code.
    EXPECT_EQ(pureSign("data", c.subject, kPassword, 0, c.hashAlgorithm, "", c.encoding), c.code) << c.name;
    EXPECT_EQ(errorCode(), c.code) << c.name;
    EXPECT_FALSE(returnedSignature()) << c.name;
    EXPECT_FALSE(returnedCertificate()) << c.name;
  }
  // The property decides with 0; a name that is no digest is refused.
  ASSERT_EQ(component_->put_HashAlgorithm(Text("MD5")), S_OK);
  // hashAlgorithm 0 hands the choice to the property. MD5 is then refused as not supported rather
  // than as an invalid number.
  EXPECT_EQ(pureSign("data", "Alice", kPassword, 0, 0, "", ""), kestrel::kNotSupported);
}

TEST_F(RawSignature, ReaderArgumentsSelectTheToken) {
  ASSERT_TRUE(tokenReady());
  // Empty reader arguments leave the search open. A reader name or a semicolon-separated list
  // limits it. A non-matching first entry and a trailing semicolon do not stop the slot from being
  // found.
  struct Case {
    const char* name;
    std::string reader, readers;
    LONG code;
  } cases[] = {
      {"its slot", "softhsm SLOT", "", 0},
      {"its slot in a list", "", "Nowhere;SoftHSM slot;", 0},
      {"another reader", "No Such Reader", "", kestrel::kCertNotFound},
      {"a list without its slot", "", "Nowhere;Elsewhere", kestrel::kCertNotFound},
  };
  for (const Case& c : cases) {
    LONG result = -1;
    // Arguments ten and eleven are the reader and the reader list. No encoding is given, so the
    // text "data" is signed, with hashAlgorithm 2.
    ASSERT_EQ(component_->CAPIPureSignEx(Text("data"), nullptr, Text("Token Signer"), nullptr, nullptr,
                                         Text(kTokenPin), 0, 2, 0, Text(c.reader), Text(c.readers), 0, &result),
              S_OK);
    EXPECT_EQ(result, c.code) << c.name;
  }
}

TEST_F(RawSignature, UpdateSignsWithTheKeptIdentity) {
  kestrel_test::TestIdentity alice = importNew("CN=Alice,O=Penwright Tests,C=TW", "EC");
  BSTR out = nullptr;
  // Before any CAPIPureSignEx there is no identity to sign with, so the update gives nothing and
  // reports kNoSignContext.
  ASSERT_EQ(component_->CAPIPureSignUpdate(Text("x"), nullptr, 0, 2, &out), S_OK);
  EXPECT_FALSE(take(out));
  EXPECT_EQ(errorCode(), kestrel::kNoSignContext);

  ASSERT_EQ(pureSign("first", "Alice", kPassword, 0, 2, "", ""), 0);
  // The update keeps the identity from the call above but takes its own flags and digest. 0x2 asks
  // for r||s and 3 for SHA-384, which the dgst check below confirms.
  ASSERT_EQ(component_->CAPIPureSignUpdate(Text("second"), nullptr, 0x2, 3, &out), S_OK);
  std::optional<std::string> update = take(out);
  ASSERT_TRUE(update) << "error " << errorCode();
  // The update's signature is also what CAPIGetRtnSignature returns afterwards.
  EXPECT_EQ(returnedSignature(), update);
  // The 64 bytes are two 32-byte halves from Alice's EC key.
  EXPECT_EQ(unbase64(*update).size(), 64u);
  std::string keyFile = file("public.pem", publicKeyPem(alice.certificateDer));
  EXPECT_EQ(openssl({"dgst", "-sha384", "-verify", keyFile, "-signature",
                     file("signature.bin", derFromPlain(unbase64(*update))), file("second.txt", "second")}),
            0);

  // A failed update keeps the identity but has no signature to read.
  ASSERT_EQ(component_->CAPIPureSignUpdate(Text("x"), Text("EBCDIC"), 0, 2, &out), S_OK);
  EXPECT_FALSE(take(out));
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
  EXPECT_FALSE(returnedSignature());
  // The kept certificate still comes back as Base64 of its DER.
  EXPECT_EQ(returnedCertificate(), base64(alice.certificateDer));
  ASSERT_EQ(component_->CAPIPureSignUpdate(Text("third"), nullptr, 0, 2, &out), S_OK);
  EXPECT_TRUE(take(out));
}

}  // namespace
}  // namespace kestrel_component_test
