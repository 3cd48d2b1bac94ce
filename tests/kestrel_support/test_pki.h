// A throw-away PKI for the component's tests: one RSA-2048 CA made at
// construction, and leaf identities issued by it on demand, all in memory.
#pragma once

#include <string>

namespace kestrel_test {

struct TestIdentity {
  std::string certificateDer;
  std::string certificatePem;
  std::string keyPem;   // PKCS#8, unencrypted
  std::string pkcs12;   // DER: key, certificate and the CA certificate, under the password given
};

class TestPki {
 public:
  TestPki();  // CA subject "CN=Penwright Test CA,O=Penwright Tests,C=TW"
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& caPem() const;
  const std::string& caDer() const;

  // subject: one-line text "CN=Alice,O=Example,C=TW" (first field outermost);
  // keyType "RSA" (2048) or "EC" (P-256); keyUsage: X.509 bits (0 = no
  // extension); the certificate is valid from now+notBeforeDays to
  // now+notAfterDays (negative values lie in the past).
  TestIdentity issue(const std::string& subject, const std::string& keyType, int keyUsage = 0xC0,
                     int notBeforeDays = -1, int notAfterDays = 365, const std::string& pkcs12Password = "secret");

  // Issues a certificate for a PKCS#10 request (DER), valid one year; DER out,
  // empty when the request does not parse or its signature is bad.
  std::string signRequest(const std::string& requestDer);

  // Writes the CA as PEM to path (the trust folder of a sandbox: <root>/trust/<name>.crt).
  void writeCa(const std::string& path) const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace kestrel_test
