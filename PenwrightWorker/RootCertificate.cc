#include "PenwrightWorker/RootCertificate.h"

std::string installedRootCertificatePem() { return builtInRootCertificatePem(); }
const std::string& builtInRootCertificatePem() {
  static const std::string pem;
  return pem;
}
bool importRootCertificate(const std::string&) { return false; }
bool removeRootCertificate(const std::string&) { return false; }
