/*
 * Shared helpers for the TLS tests: a sandbox whose data folder is owner-only and whose log is
 * started, a runner for the provisioning tool, file read and write wrappers, and GnuTLS helpers
 * that parse PEM certificate lists and compute SHA-256 public-key ids. The ids let a test compare
 * a private key with a certificate by value: publicKeyId reads the id from a certificate, and
 * publicKeyIdOfPrivateKey derives the public key from a PEM private key and reads the same kind of
 * id. The GnuTLS helpers give an empty result on failure instead of throwing.
 */
#include "tls_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace tls_test {

// The TLS tests never had run/; of appdata/ only the data folder, made private.
Sandbox::Sandbox()
    : box_({.tag = "tls", .folders = {"etc", "lock", "home", "log"}, .privateRun = false, .logName = "tls"}) {
  // A sandbox without a root is left as it is: no folder is created and no log is started.
  if (root().empty()) return;
  fs::create_directories(dataFolder());
  // Using replace sets exactly 0700, whatever mode create_directories produced.
  fs::permissions(dataFolder(), fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_TRUE(box_.startLog("TlsTest"));
}

int provision(const std::string& outDir, const std::string& settingFile, bool withSource) {
  std::vector<std::string> argv = {PROVISION_TOOL};
  if (!withSource) argv.push_back("--no-source");
  if (!settingFile.empty()) {
    argv.push_back("--key-material");
    argv.push_back(settingFile);
  }
  argv.push_back(outDir);
  // The output folder is the last argument, and the tool is given up to 60000 ms.
  return platform::runProcess(argv, 60000);
}

std::string readFile(const std::string& path) { return penwright_test::readFileText(path); }

void writeFile(const std::string& path, const std::string& text) { penwright_test::writeFileText(path, text); }

CertList::CertList(const std::string& pem) {
  gnutls_datum_t data = {reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                         static_cast<unsigned>(pem.size())};
  // On failure the outputs are reset, so the destructor frees nothing and size() reports 0.
  if (gnutls_x509_crt_list_import2(&certs_, &size_, &data, GNUTLS_X509_FMT_PEM, 0) < 0) {
    certs_ = nullptr;
    size_ = 0;
  }
}

CertList::~CertList() {
  // import2 allocated both the array and each certificate, so both are released here.
  for (unsigned i = 0; i < size_; ++i) gnutls_x509_crt_deinit(certs_[i]);
  gnutls_free(certs_);
}

std::string der(gnutls_x509_crt_t cert) {
  gnutls_datum_t out = {nullptr, 0};
  if (gnutls_x509_crt_export2(cert, GNUTLS_X509_FMT_DER, &out) < 0) return {};
  std::string bytes(reinterpret_cast<const char*>(out.data), out.size);
  gnutls_free(out.data);
  return bytes;
}

std::string publicKeyId(gnutls_x509_crt_t cert) {
  unsigned char id[64];
  size_t size = sizeof(id);
  // 64 bytes leaves room for the 32-byte SHA-256 id; size is updated to the length actually
  // written.
  if (gnutls_x509_crt_get_key_id(cert, GNUTLS_KEYID_USE_SHA256, id, &size) < 0) return {};
  return std::string(reinterpret_cast<const char*>(id), size);
}

// Goes from an x509 private key to an abstract private key to a public key, because the key id is
// read from a public key; each stage is freed in reverse order, and any failed step leaves result
// empty.
std::string publicKeyIdOfPrivateKey(std::string_view pem) {
  gnutls_x509_privkey_t key;
  if (gnutls_x509_privkey_init(&key) < 0) return {};
  gnutls_datum_t data = {reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                         static_cast<unsigned>(pem.size())};
  std::string result;
  // GNUTLS_PKCS_PLAIN with no password means only unencrypted PEM keys import.
  if (gnutls_x509_privkey_import2(key, &data, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN) >= 0) {
    gnutls_pubkey_t pub;
    if (gnutls_pubkey_init(&pub) >= 0) {
      gnutls_privkey_t priv;
      if (gnutls_privkey_init(&priv) >= 0) {
        if (gnutls_privkey_import_x509(priv, key, 0) >= 0 && gnutls_pubkey_import_privkey(pub, priv, 0, 0) >= 0) {
          unsigned char id[64];
          size_t size = sizeof(id);
          if (gnutls_pubkey_get_key_id(pub, GNUTLS_KEYID_USE_SHA256, id, &size) >= 0) {
            result.assign(reinterpret_cast<const char*>(id), size);
          }
        }
        gnutls_privkey_deinit(priv);
      }
      gnutls_pubkey_deinit(pub);
    }
  }
  gnutls_x509_privkey_deinit(key);
  return result;
}

}  // namespace tls_test
