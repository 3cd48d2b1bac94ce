// The certificates penwright-provision made for this build folder.
#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <tuple>

#include "Penwright/Key.h"
#include "tls_support.h"

namespace {

using tls_test::CertList;
using tls_test::readFile;

// Expected key usage bit sets: the server may only sign, the root only certificates and revocation
// lists.
constexpr unsigned kServerUsage = GNUTLS_KEY_DIGITAL_SIGNATURE;
constexpr unsigned kRootUsage = GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN;

// Raw key identifier bytes, or empty when the call fails, which includes an identifier longer than
// the 64-byte buffer.
std::string subjectKeyId(gnutls_x509_crt_t cert) {
  unsigned char id[64];
  size_t size = sizeof(id);
  unsigned critical = 0;
  if (gnutls_x509_crt_get_subject_key_id(cert, id, &size, &critical) < 0) return {};
  return std::string(reinterpret_cast<const char*>(id), size);
}

std::string authorityKeyId(gnutls_x509_crt_t cert) {
  unsigned char id[64];
  size_t size = sizeof(id);
  unsigned critical = 0;
  if (gnutls_x509_crt_get_authority_key_id(cert, id, &size, &critical) < 0) return {};
  return std::string(reinterpret_cast<const char*>(id), size);
}

// Verifies chain against a trust list built from trusted, for the TLS web server purpose and the
// given hostname; returns the gnutls status bits, 0 when the chain is accepted.
unsigned verify(const CertList& trusted, const CertList& chain, const char* hostname) {
  gnutls_x509_trust_list_t list;
  EXPECT_GE(gnutls_x509_trust_list_init(&list, 0), 0);
  EXPECT_EQ(gnutls_x509_trust_list_add_cas(list, trusted.data(), trusted.size(), GNUTLS_TL_NO_DUPLICATES),
            static_cast<int>(trusted.size()));
  gnutls_typed_vdata_st data[2] = {};
  data[0].type = GNUTLS_DT_KEY_PURPOSE_OID;
  data[0].data = reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER));
  data[1].type = GNUTLS_DT_DNS_HOSTNAME;
  data[1].data = reinterpret_cast<unsigned char*>(const_cast<char*>(hostname));
  // Starts with every bit set, so a verify call that leaves it unwritten reads as a failure.
  unsigned status = 0xFFFFFFFFu;
  EXPECT_GE(gnutls_x509_trust_list_verify_crt2(list, chain.data(), chain.size(), data, 2, 0, &status, nullptr), 0);
  // The list holds its own copies only when added with GNUTLS_TL_... flags; ours are borrowed.
  gnutls_x509_trust_list_deinit(list, 0);
  return status;
}

TEST(Certificates, DataDatIsTheServerCertificateThenTheRoot) {
  // data.dat carries two certificates: the server's first, then the same root as the root CA file,
  // byte for byte in DER.
  CertList chain(readFile(PENWRIGHT_DATA_DAT));
  CertList root(readFile(PENWRIGHT_ROOT_CA));
  ASSERT_EQ(chain.size(), 2u);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(tls_test::der(chain[1]), tls_test::der(root[0]));
  EXPECT_NE(tls_test::der(chain[0]), tls_test::der(root[0]));
}

// The chain verifies for localhost and fails for another host name.
TEST(Certificates, TheRootTrustsTheServerForLocalhostOnly) {
  CertList chain(readFile(PENWRIGHT_DATA_DAT));
  CertList root(readFile(PENWRIGHT_ROOT_CA));
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(verify(root, chain, "localhost"), 0u);
  EXPECT_NE(verify(root, chain, "example.com"), 0u);

  const unsigned char v4[4] = {127, 0, 0, 1};
  unsigned char v6[16] = {};
  v6[15] = 1;
  const unsigned char other[4] = {10, 0, 0, 1};
  EXPECT_TRUE(gnutls_x509_crt_check_ip(chain[0], v4, 4, 0));
  EXPECT_TRUE(gnutls_x509_crt_check_ip(chain[0], v6, 16, 0));
  EXPECT_FALSE(gnutls_x509_crt_check_ip(chain[0], other, 4, 0));
}

TEST(Certificates, EachProvisioningMakesItsOwnRoot) {
  tls_test::Sandbox box;
  ASSERT_EQ(tls_test::provision(box.path("other")), 0);
  CertList chain(readFile(PENWRIGHT_DATA_DAT));
  CertList otherRoot(readFile(box.path("other/PenwrightRootCA.crt")));
  ASSERT_EQ(otherRoot.size(), 1u);
  // A root from another provisioning cannot anchor this chain, so the signer-not-found bit is set.
  EXPECT_NE(verify(otherRoot, chain, "localhost") & GNUTLS_CERT_SIGNER_NOT_FOUND, 0u);
}

TEST(Certificates, RootIsAConstrainedCertificateAuthority) {
  CertList root(readFile(PENWRIGHT_ROOT_CA));
  ASSERT_EQ(root.size(), 1u);
  gnutls_x509_crt_t crt = root[0];

  unsigned critical = 0, ca = 0;
  // Starts at -2 so a 0 can only come from the certificate; path length 0 allows no further CA
  // below the root.
  int pathLength = -2;
  ASSERT_GE(gnutls_x509_crt_get_basic_constraints(crt, &critical, &ca, &pathLength), 0);
  EXPECT_EQ(critical, 1u);
  EXPECT_EQ(ca, 1u);
  EXPECT_EQ(pathLength, 0);

  unsigned usage = 0;
  ASSERT_GE(gnutls_x509_crt_get_key_usage(crt, &usage, &critical), 0);
  EXPECT_EQ(usage, kRootUsage);
  EXPECT_EQ(critical, 1u);
  EXPECT_FALSE(subjectKeyId(crt).empty());

  unsigned bits = 0;
  // ECDSA on a 384-bit key, signed with SHA-256, valid for at least twenty years.
  EXPECT_EQ(gnutls_x509_crt_get_pk_algorithm(crt, &bits), GNUTLS_PK_ECDSA);
  EXPECT_EQ(bits, 384u);
  EXPECT_EQ(gnutls_x509_crt_get_signature_algorithm(crt), GNUTLS_SIGN_ECDSA_SHA256);
  EXPECT_GE(gnutls_x509_crt_get_expiration_time(crt) - gnutls_x509_crt_get_activation_time(crt),
            static_cast<time_t>(20 * 365) * 86400);

  gnutls_x509_name_constraints_t nc;
  ASSERT_GE(gnutls_x509_name_constraints_init(&nc), 0);
  ASSERT_GE(gnutls_x509_crt_get_name_constraints(crt, nc, 0, &critical), 0);
  EXPECT_EQ(critical, 1u);
  std::set<std::tuple<unsigned, std::string>> permitted;
  for (unsigned i = 0;; ++i) {
    unsigned type = 0;
    gnutls_datum_t name = {nullptr, 0};
    if (gnutls_x509_name_constraints_get_permitted(nc, i, &type, &name) < 0) break;
    permitted.insert({type, std::string(reinterpret_cast<const char*>(name.data), name.size)});
  }
  const std::string v4("\x7f\x00\x00\x01\xff\xff\xff\xff", 8);
  std::string v6(15, '\0');
  v6 += '\x01';
  v6 += std::string(16, '\xff');
  std::set<std::tuple<unsigned, std::string>> expected = {
      {GNUTLS_SAN_DNSNAME, "localhost"}, {GNUTLS_SAN_IPADDRESS, v4}, {GNUTLS_SAN_IPADDRESS, v6}};
  EXPECT_EQ(permitted, expected);
  unsigned type = 0;
  gnutls_datum_t name = {nullptr, 0};
  // Index 0 already fails: there are no excluded subtrees.
  EXPECT_LT(gnutls_x509_name_constraints_get_excluded(nc, 0, &type, &name), 0);

  // What the constraints let through.
  auto dnsAllowed = [&](const char* host) {
    gnutls_datum_t d = {reinterpret_cast<unsigned char*>(const_cast<char*>(host)), static_cast<unsigned>(strlen(host))};
    return gnutls_x509_name_constraints_check(nc, GNUTLS_SAN_DNSNAME, &d) != 0;
  };
  EXPECT_TRUE(dnsAllowed("localhost"));
  EXPECT_FALSE(dnsAllowed("example.com"));
  // A DNS constraint covers the name and names below it, so a name that only begins with localhost
  // is refused.
  EXPECT_FALSE(dnsAllowed("localhost.example.com"));
  unsigned char ip[4] = {10, 0, 0, 1};
  gnutls_datum_t ipDatum = {ip, 4};
  // The check returns 0 for a name the constraints refuse.
  EXPECT_EQ(gnutls_x509_name_constraints_check(nc, GNUTLS_SAN_IPADDRESS, &ipDatum), 0u);
  gnutls_x509_name_constraints_deinit(nc);
}

TEST(Certificates, ServerCertificateNamesOnlyTheLoopback) {
  CertList chain(readFile(PENWRIGHT_DATA_DAT));
  ASSERT_EQ(chain.size(), 2u);
  gnutls_x509_crt_t crt = chain[0];

  std::set<std::tuple<unsigned, std::string>> names;
  // Walks the alternative names by index until gnutls reports no more; IP entries come back as 4
  // or 16 raw bytes.
  for (unsigned i = 0;; ++i) {
    char name[256];
    size_t size = sizeof(name);
    unsigned type = 0;
    int rc = gnutls_x509_crt_get_subject_alt_name2(crt, i, name, &size, &type, nullptr);
    if (rc == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) break;
    ASSERT_GE(rc, 0);
    names.insert({type, std::string(name, size)});
  }
  std::string v6(15, '\0');
  v6 += '\x01';
  std::set<std::tuple<unsigned, std::string>> expected = {{GNUTLS_SAN_DNSNAME, "localhost"},
                                                          {GNUTLS_SAN_IPADDRESS, std::string("\x7f\x00\x00\x01", 4)},
                                                          {GNUTLS_SAN_IPADDRESS, v6}};
  EXPECT_EQ(names, expected);

  char oid[128];
  size_t oidSize = sizeof(oid);
  unsigned critical = 0;
  // Only the first key purpose is read; it must be TLS web server.
  ASSERT_GE(gnutls_x509_crt_get_key_purpose_oid(crt, 0, oid, &oidSize, &critical), 0);
  EXPECT_STREQ(oid, GNUTLS_KP_TLS_WWW_SERVER);
  unsigned usage = 0;
  ASSERT_GE(gnutls_x509_crt_get_key_usage(crt, &usage, &critical), 0);
  EXPECT_EQ(usage, kServerUsage);
  // ca starts at 1, so the check fails unless the call writes 0.
  unsigned ca = 1;
  int pathLength = 0;
  ASSERT_GE(gnutls_x509_crt_get_basic_constraints(crt, &critical, &ca, &pathLength), 0);
  EXPECT_EQ(ca, 0u);

  CertList root(readFile(PENWRIGHT_ROOT_CA));
  ASSERT_EQ(root.size(), 1u);
  // The server's authority key ID equals the root's subject key ID, tying it to that root.
  EXPECT_EQ(authorityKeyId(crt), subjectKeyId(root[0]));

  time_t from = gnutls_x509_crt_get_activation_time(crt);
  time_t until = gnutls_x509_crt_get_expiration_time(crt);
  // At most 825 days of validity, and valid at the moment the test runs.
  EXPECT_LE(until - from, static_cast<time_t>(825) * 86400);
  EXPECT_LE(from, time(nullptr));
  EXPECT_GT(until, time(nullptr));
}

// A line from the middle of the PEM key that getKey gives now.
std::string keyLine() {
  SecureText key = getKey();
  EXPECT_TRUE(key);
  std::string pem(key.view());
  // The copy in pem stays usable after the release.
  releaseKey(key);
  // Takes the line after the first, which is the first base64 line below the PEM header; at least
  // 40 characters makes it long enough to serve as a fingerprint in the file search below.
  size_t lineStart = pem.find('\n') + 1;
  std::string line = pem.substr(lineStart, pem.find('\n', lineStart) - lineStart);
  EXPECT_GE(line.size(), 40u);
  return line;
}

TEST(Certificates, NoPrivateKeyIsWrittenInTheClear) {
  tls_test::Sandbox box;
  std::vector<std::string> keyLines = {keyLine()};  // the built-in key
  std::string out = box.path("out");
  // After this provisioning the test expects getKey to give a different key.
  ASSERT_EQ(tls_test::provision(out, box.settingPath()), 0);
  EXPECT_EQ(std::filesystem::status(box.settingPath()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  keyLines.push_back(keyLine());  // the key of the new material
  ASSERT_NE(keyLines[0], keyLines[1]);

  std::vector<std::string> files = {PENWRIGHT_DATA_DAT, PENWRIGHT_ROOT_CA, PENWRIGHT_KEY_MATERIAL_SOURCE,
                                    box.settingPath()};
  for (const auto& entry : std::filesystem::directory_iterator(out)) files.push_back(entry.path().string());
  // Four fixed files plus the output folder must give 7, so the folder holds exactly three files.
  EXPECT_EQ(files.size(), 7u) << "exactly data.dat, PenwrightRootCA.crt and KeyMaterial.cc in the output";
  for (const std::string& file : files) {
    std::string text = readFile(file);
    EXPECT_FALSE(text.empty()) << file;
    // Each file is checked for the PEM private key marker and for a line of either key.
    EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos) << file;
    for (const std::string& line : keyLines) EXPECT_EQ(text.find(line), std::string::npos) << file;
  }
}

TEST(Certificates, TheInstallersRunWritesOnlyTheCertificatesAndTheSetting) {
  tls_test::Sandbox box;
  std::string out = box.path("out");
  // With false as the third argument, only the two certificates appear in the output, besides a
  // non-empty setting file.
  ASSERT_EQ(tls_test::provision(out, box.settingPath(), false), 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(out)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"PenwrightRootCA.crt", "data.dat"}));
  EXPECT_FALSE(readFile(box.settingPath()).empty());
}

}  // namespace
