// The root certificate in the system anchors and the browsers' databases.
#include "PenwrightWorker/RootCertificate.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <new>
#include <optional>
#include <vector>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Paths.h"
#include "PenwrightUtil/Text.h"
#include "platform/files.h"
#include "platform/trust_store.h"
#include "platform/user.h"

namespace {

const char kUnit[] = "RootCertificate";
const char kRootFileName[] = "PenwrightRootCA.crt";
const char kNicknamePrefix[] = "Penwright Root CA ";
// Hex digits of the SHA-256 fingerprint in the nickname: a renewed root gets
// a name of its own, and removal finds exactly this certificate.
constexpr size_t kNicknameDigits = 16;
// A root certificate is a few kilobytes; a text far beyond that is not one.
constexpr size_t kMaxPemSize = 1u << 20;

// The certificate as the stores get it.
struct RootCertificate {
  std::string der;
  std::string pem;  // as GnuTLS writes it, so equal certificates give equal files
  std::string nickname;
};

std::string datumText(const gnutls_datum_t& datum) {
  return std::string(reinterpret_cast<const char*>(datum.data), datum.size);
}

int exportAs(gnutls_x509_crt_t cert, gnutls_x509_crt_fmt_t format, std::string* out) {
  gnutls_datum_t datum = {nullptr, 0};
  int code = gnutls_x509_crt_export2(cert, format, &datum);
  if (code < 0) return code;
  *out = datumText(datum);
  gnutls_free(datum.data);
  return 0;
}

std::string nicknameOf(gnutls_x509_crt_t cert, int* code) {
  unsigned char digest[32];
  size_t size = sizeof digest;
  *code = gnutls_x509_crt_get_fingerprint(cert, GNUTLS_DIG_SHA256, digest, &size);
  if (*code < 0) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string name = kNicknamePrefix;
  for (size_t i = 0; i < size && name.size() < sizeof kNicknamePrefix - 1 + kNicknameDigits; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 15];
  }
  return name;
}

// Exactly one X.509 certificate in PEM text. 0, or the GnuTLS error code
// (GNUTLS_E_CERTIFICATE_ERROR for a text holding more than one certificate:
// which of them would be meant is not clear).
int parseRootCertificate(const std::string& text, RootCertificate* root) {
  gnutls_datum_t data = {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                         static_cast<unsigned>(text.size())};
  gnutls_x509_crt_t* certs = nullptr;
  unsigned count = 0;
  int code = text.empty()                ? GNUTLS_E_NO_CERTIFICATE_FOUND
             : text.size() > kMaxPemSize ? GNUTLS_E_CERTIFICATE_ERROR
                                         : gnutls_x509_crt_list_import2(&certs, &count, &data, GNUTLS_X509_FMT_PEM, 0);
  if (code >= 0 && count != 1) code = count == 0 ? GNUTLS_E_NO_CERTIFICATE_FOUND : GNUTLS_E_CERTIFICATE_ERROR;
  if (code >= 0) code = exportAs(certs[0], GNUTLS_X509_FMT_DER, &root->der);
  if (code >= 0) code = exportAs(certs[0], GNUTLS_X509_FMT_PEM, &root->pem);
  if (code >= 0) root->nickname = nicknameOf(certs[0], &code);
  for (unsigned i = 0; i < count; ++i) gnutls_x509_crt_deinit(certs[i]);
  gnutls_free(certs);
  return code < 0 ? code : 0;
}

// Logs the Error line of a failed step with its code; answers false.
bool failed(const char* message, int code) {
  logErrorNumber(message, code);
  return false;
}

// Per user: every installation makes its own root, so two users' roots must
// not overwrite each other. Characters a file name should not carry become "_".
std::string anchorFileName() {
  std::string user = platform::currentUserName().value_or("user");
  for (char& c : user) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.';
    if (!plain) c = '_';
  }
  return "ORBIXKESTRELPenwright-" + user + ".crt";
}

bool importIntoSystemAnchors(const RootCertificate& root) {
  std::string name = anchorFileName();
  platform::AnchorResult written = platform::writeTrustAnchor(name, root.pem);
  if (written.status == platform::AnchorStatus::kNotOpened) {
    return failed("The CA system store did not open: ", written.error);
  }
  if (written.status == platform::AnchorStatus::kFailed) return failed("Import root CA failed: ", written.error);
  // Also for an unchanged file: an earlier run may have stopped before the refresh.
  if (int code = platform::refreshTrustAnchors(platform::AnchorChange::Added); code != 0) {
    return failed("Import root CA failed: ", code);
  }
  logNormal("Root CA in the system anchors: ", name.c_str());
  return true;
}

bool removeFromSystemAnchors(const RootCertificate& root) {
  std::string name = anchorFileName();
  auto existing = platform::readTrustAnchor(name);
  RootCertificate there;
  // A file of another certificate under our name (a renewed root) stays.
  if (!existing || parseRootCertificate(*existing, &there) != 0 || there.der != root.der) return true;
  if (int error = platform::removeTrustAnchor(name); error != 0) return failed("Remove root CA failed: ", error);
  if (int code = platform::refreshTrustAnchors(platform::AnchorChange::Removed); code != 0) {
    return failed("Remove root CA failed: ", code);
  }
  logNormal("Root CA removed from the system anchors: ", name.c_str());
  return true;
}

// certutil is an optional tool: without it only the browsers miss the root.
bool certificateToolThere() {
  if (platform::certificateToolInstalled()) return true;
  logWarning("Browser certificate databases skipped, tool not installed: ", "certutil");
  return false;
}

bool importIntoBrowserDatabases(const RootCertificate& root) {
  if (!certificateToolThere()) return true;
  bool ok = true;
  if (int code = platform::ensureUserCertificateDatabase(); code != platform::kDatabaseOk) {
    logErrorNumber("Import root CA failed: ", code);
    ok = false;
  }
  for (const std::string& folder : platform::browserCertificateDatabases()) {
    if (int code = platform::addTrustedRoot(folder, root.nickname, root.pem); code != platform::kDatabaseOk) {
      logWarning("The certificate database refused the change: ", folder.c_str());
      logErrorNumber("Import root CA failed: ", code);
      ok = false;
    } else {
      logNormal("Root CA in the certificate database: ", folder.c_str());
    }
  }
  return ok;
}

bool removeFromBrowserDatabases(const RootCertificate& root) {
  if (!certificateToolThere()) return true;
  bool ok = true;
  for (const std::string& folder : platform::browserCertificateDatabases()) {
    if (int code = platform::removeTrustedRoot(folder, root.nickname); code != platform::kDatabaseOk) {
      logWarning("The certificate database refused the change: ", folder.c_str());
      logErrorNumber("Remove root CA failed: ", code);
      ok = false;
    }
  }
  return ok;
}

// Parses pem and runs the store steps; the parse failure and exhausted memory
// are reported here.
template <typename Steps>
bool withRootCertificate(const std::string& pem, Steps steps) {
  try {
    RootCertificate root;
    if (int code = parseRootCertificate(pem, &root); code != 0) return failed("Parse root CA failed: ", code);
    return steps(root);
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
    return false;
  }
}

}  // namespace

std::string installedRootCertificatePemIn(const std::string& folder) {
  if (auto text = platform::readTrustedSettingsFile(folder + "/" + kRootFileName)) return *text;
  return builtInRootCertificatePem();
}

std::string installedRootCertificatePem() {
  auto folder = getModuleDirectory();
  if (!folder) return builtInRootCertificatePem();
  return installedRootCertificatePemIn(utf16ToUtf8(*folder));
}

bool importRootCertificate(const std::string& pem) {
  return withRootCertificate(pem, [](const RootCertificate& root) {
    // The browsers are tried even when the system store failed.
    bool system = importIntoSystemAnchors(root);
    bool browsers = importIntoBrowserDatabases(root);
    return system && browsers;
  });
}

bool removeRootCertificate(const std::string& pem) {
  return withRootCertificate(pem, [](const RootCertificate& root) {
    bool system = removeFromSystemAnchors(root);
    bool browsers = removeFromBrowserDatabases(root);
    return system && browsers;
  });
}
