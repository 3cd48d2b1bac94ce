// The test PKI: a CA key and certificate made once, leaves issued on demand.
#include "kestrel_support/test_pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace kestrel_test {
namespace {

[[noreturn]] void fail(const char* what) {
  // Empties OpenSSL's error queue so checks after a caught failure start clean.
  ERR_clear_error();
  throw std::runtime_error(std::string("test PKI: ") + what);
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // A memory BIO's data is not NUL-terminated, so the returned size sets the string length.
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

// Any type other than "EC" gives a 2048-bit RSA key, including unknown names such as "DSA".
EVP_PKEY* newKey(const std::string& type) {
  EVP_PKEY* key = nullptr;
  if (type == "EC")
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  else
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  if (!key) fail("key generation");
  return key;
}

// "CN=Alice,O=Example,C=TW" with the first field outermost in the text, which
// is the last one in DER order: each field goes in at position 0.
X509_NAME* parseName(const std::string& text) {
  X509_NAME* name = X509_NAME_new();
  size_t start = 0;
  // Fields are split on commas, so a value cannot contain one; an empty field such as the one in
  // "A,,B" has no '=' and throws, and a trailing comma simply ends the loop.
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string field = text.substr(start, comma - start);
    size_t eq = field.find('=');
    if (eq == std::string::npos) {
      X509_NAME_free(name);
      fail("bad subject text");
    }
    std::string key = field.substr(0, eq);
    std::string value = field.substr(eq + 1);
    if (!X509_NAME_add_entry_by_txt(name, key.c_str(), MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), 0, 0)) {
      X509_NAME_free(name);
      fail("bad subject field");
    }
    start = comma + 1;
  }
  return name;
}

void addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  // ctx supplies the issuer and subject certificates that the "hash" and "keyid" values are
  // computed from.
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (!ext) fail("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

void setSerial(X509* cert) {
  BIGNUM* bn = BN_new();
  // 64 random bits with the top bit set, so every serial is positive and exactly 64 bits long.
  BN_rand(bn, 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
}

// Builds the extension text from the bit mask; for example, 0xC0 gives
// "critical,digitalSignature,nonRepudiation".
std::string keyUsageText(int bits) {
  static const struct {
    int bit;
    const char* name;
  } kNames[] = {{0x80, "digitalSignature"}, {0x40, "nonRepudiation"}, {0x20, "keyEncipherment"},
                {0x10, "dataEncipherment"}, {0x08, "keyAgreement"},   {0x04, "keyCertSign"},
                {0x02, "cRLSign"},          {0x01, "encipherOnly"}};
  std::string text = "critical";
  for (const auto& entry : kNames)
    if (bits & entry.bit) text += std::string(",") + entry.name;
  return text;
}

std::string derOf(X509* cert) {
  unsigned char* der = nullptr;
  int len = i2d_X509(cert, &der);
  if (len <= 0) fail("certificate encoding");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return out;
}

std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  std::string out = bioText(bio);
  BIO_free(bio);
  return out;
}

}  // namespace

// Owns the CA key and certificate, and keeps their PEM and DER forms ready to return.
struct TestPki::Impl {
  EVP_PKEY* caKey = nullptr;
  X509* caCert = nullptr;
  std::string caPem, caDer;

  ~Impl() {
    EVP_PKEY_free(caKey);
    X509_free(caCert);
  }

  // A certificate for key under subject, signed by the CA, with the leaf
  // extensions; the caller owns it.
  X509* makeLeaf(X509_NAME* subject, EVP_PKEY* key, int keyUsage, long notBeforeDays, long notAfterDays) {
    X509* cert = X509_new();
    // Version value 2 means an X.509 v3 certificate, which the extensions need.
    X509_set_version(cert, 2);
    setSerial(cert);
    X509_set_subject_name(cert, subject);
    X509_set_issuer_name(cert, X509_get_subject_name(caCert));
    // Days become seconds relative to now; a negative notBeforeDays backdates the start.
    X509_gmtime_adj(X509_getm_notBefore(cert), notBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfterDays * 86400L);
    X509_set_pubkey(cert, key);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, caCert, cert, nullptr, nullptr, 0);
    addExtension(cert, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, &ctx, NID_subject_key_identifier, "hash");
    addExtension(cert, &ctx, NID_authority_key_identifier, "keyid:always");
    // A keyUsage of 0 leaves the extension out altogether.
    if (keyUsage) addExtension(cert, &ctx, NID_key_usage, keyUsageText(keyUsage).c_str());
    if (!X509_sign(cert, caKey, EVP_sha256())) {
      X509_free(cert);
      fail("certificate signature");
    }
    return cert;
  }
};

// impl_ is a raw pointer and the destructor does not run when a constructor throws, so the catch
// below deletes it.
TestPki::TestPki() : impl_(new Impl) {
  try {
    impl_->caKey = newKey("RSA");
    X509* ca = X509_new();
    // Stored before any step that can fail, so deleting impl_ also frees the half-built
    // certificate.
    impl_->caCert = ca;
    X509_set_version(ca, 2);
    setSerial(ca);
    X509_NAME* name = parseName("CN=Penwright Test CA,O=Penwright Tests,C=TW");
    X509_set_subject_name(ca, name);
    X509_set_issuer_name(ca, name);
    X509_NAME_free(name);
    // Valid from two days ago for ten years.
    X509_gmtime_adj(X509_getm_notBefore(ca), -2L * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(ca), 3650L * 86400L);
    X509_set_pubkey(ca, impl_->caKey);
    X509V3_CTX ctx;
    // Self-signed: the CA is both issuer and subject in the extension context.
    X509V3_set_ctx(&ctx, ca, ca, nullptr, nullptr, 0);
    addExtension(ca, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca, &ctx, NID_subject_key_identifier, "hash");
    addExtension(ca, &ctx, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(ca, impl_->caKey, EVP_sha256())) fail("CA signature");
    impl_->caPem = pemOf(ca);
    impl_->caDer = derOf(ca);
  } catch (...) {
    delete impl_;
    throw;
  }
}

TestPki::~TestPki() { delete impl_; }

const std::string& TestPki::caPem() const { return impl_->caPem; }
const std::string& TestPki::caDer() const { return impl_->caDer; }

TestIdentity TestPki::issue(const std::string& subject, const std::string& keyType, int keyUsage,
                            int notBeforeDays, int notAfterDays, const std::string& pkcs12Password) {
  EVP_PKEY* key = newKey(keyType);
  X509_NAME* name = nullptr;
  X509* cert = nullptr;
  TestIdentity out;
  try {
    name = parseName(subject);
    cert = impl_->makeLeaf(name, key, keyUsage, notBeforeDays, notAfterDays);
    out.certificateDer = derOf(cert);
    out.certificatePem = pemOf(cert);

    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    out.keyPem = bioText(bio);
    BIO_free(bio);

    STACK_OF(X509)* chain = sk_X509_new_null();
    // The chain includes the CA certificate; sk_X509_free then frees only the stack, and the CA
    // stays owned by Impl.
    sk_X509_push(chain, impl_->caCert);
    // The zero arguments leave algorithms, iteration counts and key type to the library defaults.
    PKCS12* p12 = PKCS12_create(pkcs12Password.c_str(), nullptr, key, cert, chain, 0, 0, 0, 0, 0);
    sk_X509_free(chain);
    // Each fail inside the try lands in the catch, which frees name, cert and key before
    // rethrowing.
    if (!p12) fail("PKCS12_create");
    unsigned char* der = nullptr;
    int len = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    if (len <= 0) fail("PKCS#12 encoding");
    out.pkcs12.assign(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
  } catch (...) {
    X509_NAME_free(name);
    X509_free(cert);
    EVP_PKEY_free(key);
    throw;
  }
  X509_NAME_free(name);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

std::string TestPki::signRequest(const std::string& requestDer) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(requestDer.data());
  // Undecodable request DER gives an empty result.
  X509_REQ* req = d2i_X509_REQ(nullptr, &p, static_cast<long>(requestDer.size()));
  if (!req) {
    ERR_clear_error();
    return {};
  }
  std::string out;
  // get0 returns a borrowed key, freed together with req.
  EVP_PKEY* key = X509_REQ_get0_pubkey(req);
  if (key && X509_REQ_verify(req, key) == 1) {
    // Only a request whose own signature verifies gets a certificate: key usage 0xC0
    // (digitalSignature and nonRepudiation), valid from one day ago for 365 days.
    X509* cert = impl_->makeLeaf(X509_REQ_get_subject_name(req), key, 0xC0, -1, 365);
    out = derOf(cert);
    X509_free(cert);
  }
  ERR_clear_error();
  X509_REQ_free(req);
  return out;
}

void TestPki::writeCa(const std::string& path) const {
  // Truncates any existing file; a failed open or write makes the stream false and throws.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << impl_->caPem;
  if (!file) throw std::runtime_error("test PKI: cannot write " + path);
}

}  // namespace kestrel_test
