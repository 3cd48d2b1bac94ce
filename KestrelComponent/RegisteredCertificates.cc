/*
 * Keeps copies of token certificates as pairs of files in a subfolder of the store. One file holds
 * the DER certificate and is named by the hex SHA-256 of its bytes; the other, with the same stem,
 * holds the token label. list reads them back and keeps only pairs whose stem is a 64-character
 * lowercase hex hash, whose content hashes to that stem, and which decode as exactly one
 * certificate. replace writes a token's current set and drops that token's older copies, and the
 * remove functions delete pairs. The write order and the removal order together mean an
 * interrupted operation leaves at most a label file that list never shows.
 */
#include "KestrelComponent/RegisteredCertificates.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>

#include "KestrelComponent/NameMatch.h"
#include "KestrelComponent/StoreFolder.h"
#include "KestrelComponent/StoreHashes.h"

namespace kestrel::providers {
namespace {

constexpr const char* kFolder = "registered";
constexpr const char* kCertificateSuffix = ".crt";
constexpr const char* kTokenSuffix = ".token";
constexpr size_t kHashLength = 64;

// Allows exactly 64 lowercase hex digits. A caller-given hash can therefore only name a file of
// the expected form, and an uppercase spelling is turned down.
bool isHash(const std::string& text) {
  return text.size() == kHashLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string text(const WipedBytes& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

}  // namespace

std::vector<RegisteredCertificate> RegisteredCertificates::list() const {
  std::vector<RegisteredCertificate> out;
  StoreFolder folder(kFolder, false);
  if (!folder.ok()) return out;
  std::vector<std::string> names = folder.names();
  // Sorting the names puts the result in hash order, whatever order the folder listing came in.
  std::sort(names.begin(), names.end());
  const std::string suffix = kCertificateSuffix;
  for (const std::string& name : names) {
    // The name must be exactly the 64-character stem followed by ".crt", so files with the token
    // suffix and any other names are skipped.
    if (name.size() != kHashLength + suffix.size() || name.compare(kHashLength, suffix.size(), suffix) != 0) continue;
    std::string hash = name.substr(0, kHashLength);
    if (!isHash(hash)) continue;
    WipedBytes der, token;
    // Both files of the pair must be readable. A certificate whose label file is missing is not
    // listed.
    if (!folder.read(name, &der) || !folder.read(hash + kTokenSuffix, &token)) continue;
    std::string bytes = text(der);
    // A file that is not the certificate its name says is ignored.
    if (sha256Hex(bytes) != hash) continue;
    const unsigned char* p = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // The whole file must decode as one certificate. Trailing bytes lead to it being skipped.
    if (!certificate || p != der.data() + der.size()) {
      ERR_clear_error();
      continue;
    }
    out.push_back({std::move(certificate), text(token), hash});
  }
  return out;
}

// Each certificate is written under the hash of its DER encoding. The first failure returns at
// once, leaving the earlier pairs written and the old ones in place. A certificate already
// registered for another token has the same hash and so the same files, so its label is
// overwritten with this token's.
ErrorCode RegisteredCertificates::replace(const std::string& token, const std::vector<X509*>& certificates) {
  StoreFolder folder(kFolder, true);
  if (!folder.ok()) return kFileError;
  std::vector<std::string> kept;
  for (X509* certificate : certificates) {
    std::string der = certificateDer(certificate);
    std::string hash = sha256Hex(der);
    if (der.empty() || hash.empty()) return kBadFormat;
    // The token note first: a certificate file without it is not listed.
    if (folder.write(hash + kTokenSuffix, reinterpret_cast<const unsigned char*>(token.data()), token.size(), true) !=
            StoreFolder::Write::kOk ||
        folder.write(hash + kCertificateSuffix, reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                     true) != StoreFolder::Write::kOk)
      return kFileError;
    kept.push_back(hash);
  }
  // What the token no longer holds is no longer registered.
  for (const RegisteredCertificate& entry : list())
    if (equalsIgnoringCase(entry.token, token) && std::find(kept.begin(), kept.end(), entry.hash) == kept.end())
      remove(entry.hash);
  return kOk;
}

// The first failed removal ends the call with kFileError; the copies removed before it stay
// removed.
ErrorCode RegisteredCertificates::removeToken(const std::string& token) {
  bool any = false;
  for (const RegisteredCertificate& entry : list()) {
    if (!equalsIgnoringCase(entry.token, token)) continue;
    if (remove(entry.hash) != kOk) return kFileError;
    any = true;
  }
  return any ? kOk : kCertNotFound;
}

ErrorCode RegisteredCertificates::remove(const std::string& hash) {
  // An invalid hash, or a folder that cannot be opened, counts as not found rather than as a file
  // error.
  if (!isHash(hash)) return kCertNotFound;
  StoreFolder folder(kFolder, false);
  if (!folder.ok()) return kCertNotFound;
  // The certificate first: without it the note is never read.
  if (!folder.remove(hash + kCertificateSuffix) || !folder.remove(hash + kTokenSuffix)) return kFileError;
  return kOk;
}

// Does nothing when the certificate cannot be encoded or has no copy, and ignores the result of
// the removal.
void RegisteredCertificates::removeCertificate(X509* certificate) {
  std::string hash = sha256Hex(certificateDer(certificate));
  StoreFolder folder(kFolder, false);
  if (hash.empty() || !folder.ok() || !folder.exists(hash + kCertificateSuffix)) return;
  remove(hash);
}

}  // namespace kestrel::providers
