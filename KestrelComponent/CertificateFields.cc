/*
 * Turns a certificate into the texts the page reads: the serial as hexadecimal from a big number,
 * a digest of the DER as hexadecimal, names through nameText and validity times as fixed-width UTC
 * strings. certificateField decodes the text again on each call and picks one of these by field;
 * the helpers are also called directly with an already parsed certificate.
 */
#include "KestrelComponent/CertificateFields.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/CertificateText.h"
#include "KestrelComponent/Identity.h"

namespace kestrel {

std::string serialText(const X509* certificate) {
  std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> number(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr), BN_free);
  if (!number) throw ComponentFailure("ASN1_INTEGER_to_BN");
  // BN_bn2hex allocates with OpenSSL's allocator, so the deleter frees with OPENSSL_free; the
  // return copies the text into a std::string before that happens.
  std::unique_ptr<char, void (*)(char*)> hex(BN_bn2hex(number.get()), [](char* p) { OPENSSL_free(p); });
  if (!hex) throw ComponentFailure("BN_bn2hex");
  return hex.get();
}

std::string digestText(X509* certificate, const EVP_MD* digest) {
  // EVP_MAX_MD_SIZE fits any digest; SHA-256 fills 32 bytes, which become 64 hex characters, and
  // SHA-1 fills 20, which become 40.
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  required(X509_digest(certificate, digest, value, &length), "X509_digest");
  return hexEncode(std::string_view(reinterpret_cast<char*>(value), length));
}

std::string timeText(const ASN1_TIME* time) {
  struct tm parts {};
  if (time == nullptr || !ASN1_TIME_to_tm(time, &parts)) {
    // A failed parse leaves an error on OpenSSL's per-thread queue; clearing it keeps a later,
    // unrelated call from reading it.
    ERR_clear_error();
    return {};
  }
  char text[64];
  // struct tm counts years from 1900 and months from 0, so tm_mon 0 prints as month 01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

Status certificateField(std::string_view text, CertificateField field, int32_t flags, std::string* value) {
  value->clear();
  X509Ptr certificate;
  Status status = decodeCertificate(text, &certificate);
  if (!status.ok()) return status;
  switch (field) {
    case CertificateField::kSerialNumber:
      *value = serialText(certificate.get());
      break;
    case CertificateField::kDigest:
      *value = digestText(certificate.get(), (flags & kDigestSha1) ? EVP_sha1() : EVP_sha256());
      break;
    case CertificateField::kSubject:
      *value = nameText(X509_get_subject_name(certificate.get()));
      break;
    case CertificateField::kIssuer:
      *value = nameText(X509_get_issuer_name(certificate.get()));
      break;
    case CertificateField::kNotBefore:
      *value = timeText(X509_get0_notBefore(certificate.get()));
      break;
    case CertificateField::kNotAfter:
      *value = timeText(X509_get0_notAfter(certificate.get()));
      break;
  }
  // Only a time field can come out empty, and only when it does not parse.
  return value->empty() && (field == CertificateField::kNotBefore || field == CertificateField::kNotAfter)
             ? Status(kBadFormat)
             : Status();
}

}  // namespace kestrel
