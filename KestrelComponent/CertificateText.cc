/*
 * Turns page text into OpenSSL certificates and back. derBlocks splits the text into DER blocks;
 * each block is parsed as a certificate, or, for lists, also as a PKCS#7 SignedData whose
 * certificates are taken, and any parse that leaves bytes unused is refused. endEntityIndex then
 * finds the user's certificate in a decoded list by testing every pair for an issuing relation.
 */
#include "KestrelComponent/CertificateText.h"

#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/DerText.h"
#include "KestrelComponent/OpenSslHandles.h"

namespace kestrel {
namespace {

// A DER object is parsed only when it is used entirely: trailing bytes mean
// the text was not what it claims to be.
X509Ptr parseCertificate(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (certificate && p != reinterpret_cast<const unsigned char*>(der.data() + der.size())) certificate.reset();
  return certificate;
}

// Certificates of a PKCS#7 SignedData; false when der is not one.
bool parsePkcs7Certificates(const std::string& der, std::vector<X509Ptr>* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  Pkcs7Ptr pkcs7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!pkcs7 || p != reinterpret_cast<const unsigned char*>(der.data() + der.size()) ||
      !PKCS7_type_is_signed(pkcs7.get()) || pkcs7->d.sign == nullptr)
    return false;
  // The stack belongs to pkcs7, which is freed on return; the up-ref gives each appended X509Ptr
  // its own reference. A SignedData with no certificates still returns true and appends nothing.
  STACK_OF(X509)* certificates = pkcs7->d.sign->cert;
  for (int i = 0; i < sk_X509_num(certificates); ++i) {
    X509* certificate = sk_X509_value(certificates, i);
    X509_up_ref(certificate);
    out->emplace_back(certificate);
  }
  return true;
}

}  // namespace

Status decodeCertificate(std::string_view text, X509Ptr* certificate) {
  certificate->reset();
  std::vector<DerBlock> blocks;
  // Two PEM blocks, even two certificates, are refused here; only a single block can succeed.
  bool ok = derBlocks(text, &blocks) && blocks.size() == 1;
  if (ok) *certificate = parseCertificate(blocks.front().der);
  ERR_clear_error();
  return *certificate ? Status() : Status(kBadFormat);
}

Status decodeCertificateList(std::string_view text, std::vector<X509Ptr>* certificates) {
  certificates->clear();
  std::vector<DerBlock> blocks;
  if (!derBlocks(text, &blocks)) return kBadFormat;
  for (const DerBlock& block : blocks) {
    if (X509Ptr certificate = parseCertificate(block.der)) {
      certificates->push_back(std::move(certificate));
    } else if (!parsePkcs7Certificates(block.der, certificates)) {
      certificates->clear();
      ERR_clear_error();
      return kBadFormat;
    }
  }
  ERR_clear_error();
  return certificates->empty() ? Status(kBadFormat) : Status();
}

std::string certificateBase64(X509* certificate) {
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  if (length <= 0) throw ComponentFailure("i2d_X509");
  OpenSslBytesPtr owned(der);
  return base64Encode(std::string_view(reinterpret_cast<char*>(der), static_cast<size_t>(length)));
}

size_t endEntityIndex(const std::vector<X509Ptr>& certificates) {
  std::vector<size_t> candidates;
  for (size_t i = 0; i < certificates.size(); ++i) {
    bool issuedAnother = false;
    for (size_t j = 0; j < certificates.size() && !issuedAnother; ++j)
      issuedAnother = i != j && X509_check_issued(certificates[i].get(), certificates[j].get()) == X509_V_OK;
    if (!issuedAnother) candidates.push_back(i);
  }
  ERR_clear_error();
  if (candidates.empty()) return 0;  // a loop of cross-signed certificates: take the first
  for (size_t i : candidates)
    if (X509_check_ca(certificates[i].get()) == 0) return i;
  return candidates.front();
}

}  // namespace kestrel
