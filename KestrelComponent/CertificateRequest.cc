/*
 * Builds and consumes enrolment data. createRequest checks the algorithm and key size, parses the
 * name, has the chosen provider generate the key, then signs a PKCS#10 request with that key and
 * Base64-encodes its DER. acceptIssued and issuedUserCertificate both decode the CA's reply into a
 * certificate list and use endEntityIndex to pick the user's certificate; acceptIssued hands the
 * others to the provider as its chain.
 */
#include "KestrelComponent/CertificateRequest.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <vector>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/CertificateText.h"
#include "KestrelComponent/DistinguishedName.h"
#include "KestrelComponent/OpenSslHandles.h"

namespace kestrel {

Status createRequest(Providers& providers, std::string_view dn, std::string_view oid,
                     const RequestOptions& options, std::string* base64) {
  base64->clear();
  std::string algorithm;
  int bits = 0;
  if (oid.empty() || oid == kRsaOid) {
    algorithm = "RSA";
    // Casting to unsigned first makes the shift logical: genKeyFlags 0x08000000 gives 2048 bits,
    // and a negative value such as 0x80000000 gives 32768, which the range check refuses.
    bits = static_cast<int>(static_cast<uint32_t>(options.genKeyFlags) >> 16);
    if (bits == 0) bits = kDefaultRsaBits;
    if (bits < kMinRsaBits || bits > kMaxRsaBits) return kInvalidParameter;
  } else if (oid == kEcPublicKeyOid || oid == kP256Oid) {
    algorithm = "EC";
  } else {
    return kNotSupported;
  }
  NamePtr name;
  // The name is parsed before the provider makes a key, so a bad dn never leaves a generated key
  // behind.
  Status status = parseDistinguishedName(dn, &name);
  if (!status.ok()) return status;

  PkeyPtr key;
  if (ErrorCode code = providers.generateRequestKey(options.provider, algorithm, bits, &key); code != kOk)
    return code;
  if (!key) throw ComponentFailure("generateRequestKey gave no key");

  RequestPtr request(required(X509_REQ_new(), "X509_REQ_new"));
  // Version value 0 is PKCS#10 version 1, the only version defined.
  required(X509_REQ_set_version(request.get(), 0), "X509_REQ_set_version");
  required(X509_REQ_set_subject_name(request.get(), name.get()), "X509_REQ_set_subject_name");
  required(X509_REQ_set_pubkey(request.get(), key.get()), "X509_REQ_set_pubkey");
  if (X509_REQ_sign(request.get(), key.get(), options.digest) <= 0) {
    ERR_clear_error();
    return kSignFailed;
  }
  unsigned char* der = nullptr;
  int length = i2d_X509_REQ(request.get(), &der);
  if (length <= 0) throw ComponentFailure("i2d_X509_REQ");
  OpenSslBytesPtr owned(der);
  *base64 = base64Encode(std::string_view(reinterpret_cast<char*>(der), static_cast<size_t>(length)));
  return {};
}

Status acceptIssued(Providers& providers, std::string_view text, bool deleteRequest, bool writeToToken) {
  std::vector<X509Ptr> certificates;
  Status status = decodeCertificateList(text, &certificates);
  if (!status.ok()) return status;
  // decodeCertificateList succeeds only with at least one certificate, and endEntityIndex returns
  // a position inside the list, so certificates[user] is always valid here.
  size_t user = endEntityIndex(certificates);
  std::vector<X509*> chain;
  for (size_t i = 0; i < certificates.size(); ++i)
    if (i != user) chain.push_back(certificates[i].get());
  return providers.acceptCertificate(certificates[user].get(), chain, deleteRequest, writeToToken);
}

Status issuedUserCertificate(std::string_view text, std::string* base64) {
  base64->clear();
  std::vector<X509Ptr> certificates;
  Status status = decodeCertificateList(text, &certificates);
  if (!status.ok()) return status;
  *base64 = certificateBase64(certificates[endEntityIndex(certificates)].get());
  return {};
}

}  // namespace kestrel
