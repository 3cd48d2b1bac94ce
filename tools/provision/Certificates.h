// The local root certificate authority and the server certificate it signs.
#pragma once

#include <string>

#include "PenwrightUtil/SecureText.h"

struct IssuedCertificates {
  std::string rootPem;
  std::string serverPem;
  // The server's private key in its two PEM encodings (PKCS#8 and SEC1).
  SecureText serverKeyPkcs8;
  SecureText serverKeySec1;
};

// The root lives twenty years and may sign only certificates for localhost,
// 127.0.0.1 and ::1; the server certificate lives kServerValidityDays days.
// The root's private key exists only inside this call: it signs the two
// certificates and is destroyed, never written or exported, so nobody can issue
// another certificate under a root that machines trust.
// Throws std::runtime_error when GnuTLS fails.
IssuedCertificates issueCertificates();

// At most 825 days: the longest validity Apple platforms accept for a TLS
// server certificate, also under a root the user installed; Chromium and Firefox
// accept longer leaves under private roots.
inline constexpr int kServerValidityDays = 825;
inline constexpr int kRootValidityDays = 20 * 365 + 5;
