// Shared pieces of the TLS material tests: a PENWRIGHT_ROOT sandbox with a
// readable log, running the provisioning tool, and GnuTLS helpers.
#pragma once

#include <gnutls/gnutls.h>
#include <gnutls/abstract.h>
#include <gnutls/x509.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_sandbox.h"

namespace tls_test {

class Sandbox {
 public:
  Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return box_.root(); }
  std::string path(std::string_view relative) const { return box_.path(relative); }
  // The service's data folder (made 0700), where the key-material setting lives.
  std::string dataFolder() const { return path("appdata/ORBIXKESTRELPenwrightMain"); }
  std::string settingPath() const { return dataFolder() + "/PenwrightKeyMaterial"; }

  std::string logText() const { return box_.logText(); }
  bool logged(std::string_view needle) const { return logText().find(needle) != std::string::npos; }

 private:
  penwright_test::TestSandbox box_;
};

// Runs penwright-provision into outDir (and the setting file when given);
// returns its exit code.
// Without withSource, as the installer runs it: no KeyMaterial.cc.
int provision(const std::string& outDir, const std::string& settingFile = "", bool withSource = true);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// Certificates parsed from PEM text (one or more blocks).
class CertList {
 public:
  explicit CertList(const std::string& pem);
  ~CertList();
  CertList(const CertList&) = delete;
  CertList& operator=(const CertList&) = delete;
  unsigned size() const { return size_; }
  gnutls_x509_crt_t operator[](unsigned i) const { return certs_[i]; }
  gnutls_x509_crt_t* data() const { return certs_; }

 private:
  gnutls_x509_crt_t* certs_ = nullptr;
  unsigned size_ = 0;
};

std::string der(gnutls_x509_crt_t cert);
// SHA-256 identifier of the public key of a certificate / of a PEM private key
// (empty when the key does not parse).
std::string publicKeyId(gnutls_x509_crt_t cert);
std::string publicKeyIdOfPrivateKey(std::string_view pem);

}  // namespace tls_test
