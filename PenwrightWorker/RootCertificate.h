// The suite's root certificate authority in the trust stores of this machine
// and of the user's browsers.
//
// The machine's store is the system trust anchors (platform::trustAnchorDirectory,
// then update-ca-certificates outside a sandbox; writing there needs root). The
// browsers read their own NSS databases: the user's ~/.pki/nssdb (Chromium and
// friends; made when missing), every Firefox profile's database, the snap ones
// included, and the snap Chromium's. An identical certificate already present
// counts as success and stays one copy.
#pragma once

#include <string>

// The root certificate of this installation as PEM text: the file
// "PenwrightRootCA.crt" in the program folder when the installer put one there,
// else the one built into the Worker. The file counts only when it is a
// regular file (not a link) owned by the user or root and not writable by
// group or others, the rule for the suite's settings files.
std::string installedRootCertificatePem();

// The same choice for the program folder folder (a UTF-8 path).
std::string installedRootCertificatePemIn(const std::string& folder);

// The root certificate built into the Worker (PEM text).
const std::string& builtInRootCertificatePem();

// Adds the certificate to every store. False when any step failed; each
// failure is logged as an Error line: "Parse root CA failed: " for text that is
// not one PEM certificate, "The CA system store did not open: " when the
// system anchors cannot be written, "Import root CA failed: " when a store
// refused the certificate (each with the error code or tool's exit code). The
// browsers' databases are tried even when the system store failed.
bool importRootCertificate(const std::string& pem);
inline bool importRootCertificate() { return importRootCertificate(installedRootCertificatePem()); }

// Removes the certificate (matched by its content, not its name) from every
// store it was added to. A store that does not hold it counts as success.
// False when any removal failed; failures are logged with "Remove root CA failed: ".
bool removeRootCertificate(const std::string& pem);
inline bool removeRootCertificate() { return removeRootCertificate(installedRootCertificatePem()); }
