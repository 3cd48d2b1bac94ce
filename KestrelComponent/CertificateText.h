// Certificates as pages send and receive them: one certificate as Base64 DER
// or PEM; lists as PKCS#7 / CMS certs-only (Base64 DER or PEM), a single
// certificate, or several PEM blocks of either kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"

namespace kestrel {

// kBadFormat when text is not exactly one certificate.
Status decodeCertificate(std::string_view text, X509Ptr* certificate);

// kBadFormat when text holds no certificate or something else.
Status decodeCertificateList(std::string_view text, std::vector<X509Ptr>* certificates);

// Base64 of the certificate's DER, one line.
std::string certificateBase64(X509* certificate);

// Position of the end-entity certificate: one that issued none of the others.
// When several qualify, the first that is not a CA wins, else the first.
size_t endEntityIndex(const std::vector<X509Ptr>& certificates);

}  // namespace kestrel
