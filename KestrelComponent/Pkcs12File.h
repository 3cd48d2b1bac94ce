// PKCS#12 files as the component makes and reads them outside its store:
// opening one with its password, packing an identity into a new one, and the
// methods built on that (export from the store, password change of a file).
#pragma once

#include <openssl/pkcs12.h>

#include <string>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

// Opens a PKCS#12 (DER) with password: its key, the certificate belonging to
// the key and the other certificates as chain. kBadFormat when it does not
// parse or has no key with its certificate; kWrongPin for a wrong password.
Status openPkcs12(const std::string& der, const std::string& password, Identity* identity);

// Whether password opens p12: true without a MAC (only decryption can tell),
// false for a password holding a NUL. Clears the OpenSSL error queue.
bool pkcs12PasswordFits(PKCS12* p12, const std::string& password);

// Packs the identity (key, certificate, chain) into a new PKCS#12 protected by
// password: AES-256-CBC with PBKDF2 for key and certificates, an HMAC-SHA256
// MAC. The DER goes to der (wiped by its owner).
Status packPkcs12(const Identity& identity, const std::string& password, SecretText* der);

// Writes identity as a new PKCS#12 file folder/name under the rules of
// UserFiles.h. kInvalidParameter for an empty password.
Status exportPkcs12(const Identity& identity, const std::string& password, const std::string& folder,
                    const std::string& name);

// Re-protects the PKCS#12 file at path: opened with oldPassword, written
// again with newPassword, replacing the file atomically (UserFiles.h).
// kInvalidParameter for an empty new password, kWrongPin, kBadFormat,
// kFileError as the case may be.
Status changePkcs12Password(const std::string& path, const std::string& oldPassword, const std::string& newPassword);

}  // namespace kestrel
