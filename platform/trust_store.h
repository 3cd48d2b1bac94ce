// The machine's trusted root certificates and the browsers' certificate
// databases: the stand-in for the local machine's "ROOT" certificate store.
//
// The machine's store is a folder of trust anchors (trustAnchorDirectory())
// that update-ca-certificates turns into the system bundle. Browsers read their
// own NSS databases, changed here with NSS's certutil, started without a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// ---- System trust anchors --------------------------------------------------

enum class AnchorStatus {
  kWritten,    // the file was made or replaced
  kUnchanged,  // an identical file was there already
  kNotOpened,  // the anchor folder could not be opened or written (error: errno)
  kFailed,     // writing or renaming the file failed (error: errno)
};

struct AnchorResult {
  AnchorStatus status;
  int error = 0;
};

// Puts content into <trustAnchorDirectory()>/fileName: a new file of mode 0644
// made without following links, then renamed over the old one, so a reader
// never sees half a certificate. fileName is one path component ending in
// ".crt". The folder is not created.
AnchorResult writeTrustAnchor(const std::string& fileName, const std::string& content);

// Content of the anchor file (a final link is not followed), or nullopt when
// it is absent or not a readable regular file.
std::optional<std::string> readTrustAnchor(const std::string& fileName);

// Removes the anchor file. 0 when it is gone (also when it was not there or
// the folder does not exist), else the errno of the failure.
int removeTrustAnchor(const std::string& fileName);

// Rebuilds the system bundle from the anchors (update-ca-certificates) and
// answers its exit code: 1 when it cannot be started, 259 when it did not end
// within two minutes. After a removal the links are made afresh (--fresh):
// the tool otherwise leaves the removed anchor's links behind. In a
// PENWRIGHT_ROOT sandbox nothing is run and 0 is answered: the sandbox has no
// bundle.
enum class AnchorChange { Added, Removed };
int refreshTrustAnchors(AnchorChange change);

// ---- Browser certificate databases (NSS) -----------------------------------

// Outcome of a database command: certutil's exit code (0 = done; 259 when it
// did not end within 30 seconds) or an errno when a folder could not be made.
inline constexpr int kDatabaseOk = 0;

// True when NSS's certutil is found in PATH.
bool certificateToolInstalled();

// Makes the user's own database, ~/.pki/nssdb (read by Chromium and
// friends), when it has none yet: the folders ~/.pki and
// ~/.pki/nssdb with mode 0700, then an empty database without a password.
// An existing database is left as it is.
int ensureUserCertificateDatabase();

// The folders holding a database (cert9.db) among: the user's ~/.pki/nssdb,
// every Firefox profile (~/.mozilla/firefox/*/ and the snap's
// ~/snap/firefox/common/.mozilla/firefox/*/) and the snap Chromium's
// ~/snap/chromium/current/.pki/nssdb. Links are not followed into profiles.
std::vector<std::string> browserCertificateDatabases();

// Adds the PEM certificate to the database in folder under nickname, trusted
// to identify TLS servers. Adding a certificate the database holds already
// keeps one copy.
int addTrustedRoot(const std::string& folder, const std::string& nickname, const std::string& pem);

// Deletes every certificate with nickname from the database in folder, until
// a listing no longer shows the name. A database without it is done at once.
int removeTrustedRoot(const std::string& folder, const std::string& nickname);

// Nicknames with trust attributes ("name", "C,,") of the database, for
// checks; nullopt when the database cannot be listed.
struct DatabaseEntry {
  std::string nickname;
  std::string trust;
};
std::optional<std::vector<DatabaseEntry>> listCertificateDatabase(const std::string& folder);

}  // namespace platform
