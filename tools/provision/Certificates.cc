/*
 * Builds a self-signed ECDSA root and a localhost server certificate signed by it, using GnuTLS,
 * and returns both in PEM form with the server key in two PEM encodings. issueCertificates drives
 * the steps: it makes the P-256 server key and, inside an inner scope, the P-384 root key.
 * makeRoot then builds the root, and makeServer builds the server certificate, which needs the
 * finished root as its issuer. Holder structs free each GnuTLS object on every path, including
 * when check turns a negative return code into std::runtime_error.
 */
#include "tools/provision/Certificates.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <string.h>

#include <ctime>
#include <stdexcept>

#include "platform/random.h"

namespace {

// GnuTLS reports failure as a negative code; zero and positive returns pass.
void check(int rc, const char* what) {
  if (rc < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(rc));
}

// Owners of the GnuTLS objects, so every path releases them.
struct PrivateKey {
  // Null until init succeeds and again after destroy, so an explicit destroy followed by the
  // destructor frees the key only once.
  gnutls_x509_privkey_t key = nullptr;
  PrivateKey() { check(gnutls_x509_privkey_init(&key), "private key"); }
  ~PrivateKey() { destroy(); }
  // deinit clears the key's numbers before it frees them.
  void destroy() {
    if (key != nullptr) gnutls_x509_privkey_deinit(key);
    key = nullptr;
  }
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
};

struct Certificate {
  gnutls_x509_crt_t crt = nullptr;
  Certificate() { check(gnutls_x509_crt_init(&crt), "certificate"); }
  ~Certificate() { gnutls_x509_crt_deinit(crt); }
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
};

struct NameConstraints {
  gnutls_x509_name_constraints_t nc = nullptr;
  NameConstraints() { check(gnutls_x509_name_constraints_init(&nc), "name constraints"); }
  ~NameConstraints() { gnutls_x509_name_constraints_deinit(nc); }
  NameConstraints(const NameConstraints&) = delete;
  NameConstraints& operator=(const NameConstraints&) = delete;
};

// Network byte order, the layout used both by IP subject alternative names and by the name
// constraints below.
const unsigned char kIpv4Loopback[4] = {127, 0, 0, 1};
const unsigned char kIpv6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

void generate(PrivateKey& key, gnutls_ecc_curve_t curve) {
  // The curve's bit size selects the ECDSA curve: SECP256R1 for the server, SECP384R1 for the
  // root.
  check(gnutls_x509_privkey_generate(key.key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(curve), 0), "key generation");
}

// A random positive serial of 16 bytes whose DER form is minimal.
void setSerial(Certificate& cert) {
  unsigned char serial[16];
  if (!platform::fillRandomBytes(serial, sizeof(serial))) throw std::runtime_error("no random bytes");
  // Clearing the top bit keeps the DER INTEGER positive, and setting bit 6 keeps the first byte
  // nonzero, so no leading 00 byte is added and the encoding stays exactly 16 bytes. For example,
  // 0xC3 becomes 0x43 and 0x05 becomes 0x45.
  serial[0] = static_cast<unsigned char>((serial[0] & 0x7F) | 0x40);
  check(gnutls_x509_crt_set_serial(cert.crt, serial, sizeof(serial)), "serial");
}

void setValidity(Certificate& cert, int days) {
  // An hour of slack for clocks that run a little behind the build machine.
  time_t start = time(nullptr) - 3600;
  check(gnutls_x509_crt_set_activation_time(cert.crt, start), "activation time");
  // Days become seconds from the shifted start: 825 days is 71,280,000 seconds after a start that
  // lies an hour before the call.
  check(gnutls_x509_crt_set_expiration_time(cert.crt, start + static_cast<time_t>(days) * 86400), "expiration time");
}

void setDn(Certificate& cert, const char* dn) {
  const char* error = nullptr;
  check(gnutls_x509_crt_set_dn(cert.crt, dn, &error), "distinguished name");
}

// RFC 5280's usual key identifier: SHA-1 over the public key (an identifier,
// not a security function).
void keyId(PrivateKey& key, unsigned char* id, size_t* size) {
  // The size is in and out: it enters as the buffer size (64) and returns the identifier's length,
  // 20 bytes for SHA-1.
  check(gnutls_x509_privkey_get_key_id(key.key, GNUTLS_KEYID_USE_SHA1, id, size), "key id");
}

std::string exportPem(Certificate& cert) {
  gnutls_datum_t out = {nullptr, 0};
  check(gnutls_x509_crt_export2(cert.crt, GNUTLS_X509_FMT_PEM, &out), "certificate export");
  // The text is copied out before gnutls_free releases GnuTLS's buffer.
  std::string pem(reinterpret_cast<const char*>(out.data), out.size);
  gnutls_free(out.data);
  return pem;
}

// Copies an exported key into wiped memory and wipes GnuTLS's copy.
SecureText takeSecret(gnutls_datum_t& out) {
  SecureText text = SecureText::fromBytes(out.data, out.size);
  explicit_bzero(out.data, out.size);
  gnutls_free(out.data);
  out = {nullptr, 0};
  // Tested after the wipe, so GnuTLS's copy is cleared and freed even when the copy into
  // SecureText failed.
  if (!text) throw std::runtime_error("out of memory");
  return text;
}

void makeRoot(Certificate& root, PrivateKey& rootKey, unsigned char* rootKeyId, size_t rootKeyIdSize) {
  check(gnutls_x509_crt_set_version(root.crt, 3), "version");
  setSerial(root);
  setDn(root, "CN=Penwright Local Root CA,O=Penwright");
  setValidity(root, kRootValidityDays);
  check(gnutls_x509_crt_set_key(root.crt, rootKey.key), "root key");
  // CA with a path length of 0: the root may sign end-entity certificates but no further
  // authority.
  check(gnutls_x509_crt_set_basic_constraints(root.crt, 1, 0), "basic constraints");
  check(gnutls_x509_crt_set_key_usage(root.crt, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN), "key usage");
  check(gnutls_x509_crt_set_subject_key_id(root.crt, rootKeyId, rootKeyIdSize), "subject key id");

  NameConstraints nc;
  // Nine bytes, the length of localhost without its terminating NUL.
  const gnutls_datum_t dns = {reinterpret_cast<unsigned char*>(const_cast<char*>("localhost")), 9};
  unsigned char v4[8];
  memcpy(v4, kIpv4Loopback, 4);
  memset(v4 + 4, 0xFF, 4);
  unsigned char v6[32];
  memcpy(v6, kIpv6Loopback, 16);
  memset(v6 + 16, 0xFF, 16);
  const gnutls_datum_t ip4 = {v4, sizeof(v4)};
  const gnutls_datum_t ip6 = {v6, sizeof(v6)};
  check(gnutls_x509_name_constraints_add_permitted(nc.nc, GNUTLS_SAN_DNSNAME, &dns), "permitted DNS name");
  check(gnutls_x509_name_constraints_add_permitted(nc.nc, GNUTLS_SAN_IPADDRESS, &ip4), "permitted IPv4");
  check(gnutls_x509_name_constraints_add_permitted(nc.nc, GNUTLS_SAN_IPADDRESS, &ip6), "permitted IPv6");
  // The final 1 marks the extension critical.
  check(gnutls_x509_crt_set_name_constraints(root.crt, nc.nc, 1), "name constraints");

  // The root is its own issuer, signed after every field so the signature covers them all.
  check(gnutls_x509_crt_sign2(root.crt, root.crt, rootKey.key, GNUTLS_DIG_SHA256, 0), "root signature");
}

void makeServer(Certificate& server, PrivateKey& serverKey, Certificate& root, PrivateKey& rootKey,
                const unsigned char* rootKeyId, size_t rootKeyIdSize) {
  check(gnutls_x509_crt_set_version(server.crt, 3), "version");
  setSerial(server);
  setDn(server, "CN=localhost,O=Penwright");
  setValidity(server, kServerValidityDays);
  check(gnutls_x509_crt_set_key(server.crt, serverKey.key), "server key");
  // Not a CA; -1 leaves out the path length.
  check(gnutls_x509_crt_set_basic_constraints(server.crt, 0, -1), "basic constraints");
  check(gnutls_x509_crt_set_key_usage(server.crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage");
  check(gnutls_x509_crt_set_key_purpose_oid(server.crt, GNUTLS_KP_TLS_WWW_SERVER, 0), "extended key usage");
  // The three names appended here are the same three the root's name constraints permit.
  check(gnutls_x509_crt_set_subject_alt_name(server.crt, GNUTLS_SAN_DNSNAME, "localhost", 9, GNUTLS_FSAN_APPEND),
        "DNS name");
  check(gnutls_x509_crt_set_subject_alt_name(server.crt, GNUTLS_SAN_IPADDRESS, kIpv4Loopback, 4, GNUTLS_FSAN_APPEND),
        "IPv4 address");
  check(gnutls_x509_crt_set_subject_alt_name(server.crt, GNUTLS_SAN_IPADDRESS, kIpv6Loopback, 16, GNUTLS_FSAN_APPEND),
        "IPv6 address");
  unsigned char id[64];
  size_t idSize = sizeof(id);
  keyId(serverKey, id, &idSize);
  check(gnutls_x509_crt_set_subject_key_id(server.crt, id, idSize), "subject key id");
  // Set to the root's subject key identifier, so a verifier can match this certificate to its
  // issuer.
  check(gnutls_x509_crt_set_authority_key_id(server.crt, rootKeyId, rootKeyIdSize), "authority key id");
  // root.crt supplies the issuer name, so makeRoot must have finished first.
  check(gnutls_x509_crt_sign2(server.crt, root.crt, rootKey.key, GNUTLS_DIG_SHA256, 0), "server signature");
}

}  // namespace

IssuedCertificates issueCertificates() {
  IssuedCertificates issued;
  Certificate root;
  Certificate server;
  PrivateKey serverKey;
  // Made outside the inner scope because it is still exported after the root key is gone.
  generate(serverKey, GNUTLS_ECC_CURVE_SECP256R1);
  {
    // Scoped so its destructor frees it even if makeRoot or makeServer throws.
    PrivateKey rootKey;
    generate(rootKey, GNUTLS_ECC_CURVE_SECP384R1);
    unsigned char rootKeyId[64];
    size_t rootKeyIdSize = sizeof(rootKeyId);
    keyId(rootKey, rootKeyId, &rootKeyIdSize);
    makeRoot(root, rootKey, rootKeyId, rootKeyIdSize);
    makeServer(server, serverKey, root, rootKey, rootKeyId, rootKeyIdSize);
    rootKey.destroy();  // at once: the authority signs nothing more, ever
  }
  issued.rootPem = exportPem(root);
  issued.serverPem = exportPem(server);

  gnutls_datum_t out = {nullptr, 0};
  // PKCS#8 without a password. The next export reuses out, which takeSecret has reset, for the
  // key's SEC1 form.
  check(gnutls_x509_privkey_export2_pkcs8(serverKey.key, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN, &out),
        "key export");
  issued.serverKeyPkcs8 = takeSecret(out);
  check(gnutls_x509_privkey_export2(serverKey.key, GNUTLS_X509_FMT_PEM, &out), "key export");
  issued.serverKeySec1 = takeSecret(out);
  return issued;
}
