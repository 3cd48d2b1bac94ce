/*
 * Checks a CMS SignedData against the page's data and reports its first signer. cmsVerify parses
 * exactly one signed block, decodes the data when asked, supplies it as the detached content or
 * compares it with the carried content, and verifies the signature. It then checks the signer's
 * chain, subject and key usage, in that order. Failures before the signature is proven set
 * signatureCode to the same error; later failures set it to kOk, so a caller can tell a bad
 * signature from a signer that is not accepted.
 */
#include "KestrelComponent/CmsVerify.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <climits>
#include <vector>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/CertificateFields.h"
#include "KestrelComponent/DerText.h"
#include "KestrelComponent/HashAlgorithm.h"
#include "KestrelComponent/OpenSslHandles.h"
#include "KestrelComponent/Secret.h"
#include "KestrelComponent/TrustStore.h"

namespace kestrel {
namespace {

CmsPtr parseSignedData(std::string_view text) {
  std::vector<DerBlock> blocks;
  if (!derBlocks(text, &blocks) || blocks.size() != 1) return nullptr;
  const std::string& der = blocks.front().der;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  // Besides full use of the DER, the content type must be SignedData with at least one SignerInfo;
  // only the first SignerInfo is read later.
  if (!cms || p != reinterpret_cast<const unsigned char*>(der.data() + der.size()) ||
      OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
      sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) < 1)
    return nullptr;
  return cms;
}

// "Subject: ...\nIssuer: ...\nSerialNumber: ...\nSigningTime: ...\nDigestAlgorithm: ..."
std::string signerInfoText(CMS_SignerInfo* info, X509* signer) {
  X509_ALGOR* digest = nullptr;
  CMS_SignerInfo_get0_algs(info, nullptr, nullptr, &digest, nullptr);
  std::string signingTime;
  int index = CMS_signed_get_attr_by_NID(info, NID_pkcs9_signingTime, -1);
  if (index >= 0) {
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(info, index), 0);
    // Only UTC or generalized time values are read, through the union's time member; a missing or
    // different attribute leaves SigningTime empty.
    if (value != nullptr && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME))
      signingTime = timeText(value->value.utctime);
  }
  return "Subject: " + nameText(X509_get_subject_name(signer)) +
         "\nIssuer: " + nameText(X509_get_issuer_name(signer)) + "\nSerialNumber: " + serialText(signer) +
         "\nSigningTime: " + signingTime +
         "\nDigestAlgorithm: " + std::string(digest ? digestName(OBJ_obj2nid(digest->algorithm)) : "");
}

// The signer's chain, with the certificates the SignedData carries.
Status checkChain(CMS_ContentInfo* cms, X509* signer, int64_t time) {
  // CMS_get1_certs gives a new stack holding its own references, which carried releases; the stack
  // is null when the SignedData carries no certificates.
  CertificateStackPtr carried(CMS_get1_certs(cms));
  return checkSignerChain(signer, carried.get(), time);
}

}  // namespace

VerifyOutcome cmsVerify(const VerifyRequest& request) {
  VerifyOutcome outcome;
  auto fail = [&](Status status, int32_t signatureCode) {
    outcome.status = status;
    outcome.signatureCode = signatureCode;
    // The lambda moves outcome out, so each early return hands back whatever signer data was
    // already set.
    return std::move(outcome);
  };

  CmsPtr cms = parseSignedData(request.signature);
  ERR_clear_error();
  if (!cms) return fail(kBadFormat, kBadFormat);

  SecretText content;
  if (request.flags & kVerifyDataBase64) {
    content.value().reserve(request.data.size());
    if (!base64Decode(request.data, &content.value())) return fail(kInvalidParameter, kInvalidParameter);
  } else {
    content.value().assign(request.data);
  }
  // BIO_new_mem_buf below takes an int length.
  if (content.value().size() > INT_MAX) return fail(kInvalidParameter, kInvalidParameter);

  BioPtr detached;
  // With a detached signature the given data is the content, even when empty; with an attached
  // one, empty data means only the carried content is verified.
  if (CMS_is_detached(cms.get())) {
    detached.reset(required(BIO_new_mem_buf(content.value().data(), static_cast<int>(content.value().size())),
                            "BIO_new_mem_buf"));
  } else if (!content.value().empty()) {
    // Data given with an attached signature must be the data that was signed.
    ASN1_OCTET_STRING** carried = CMS_get0_content(cms.get());
    bool same = carried != nullptr && *carried != nullptr &&
                static_cast<size_t>(ASN1_STRING_length(*carried)) == content.value().size() &&
                content.value().compare(0, std::string::npos,
                                        reinterpret_cast<const char*>(ASN1_STRING_get0_data(*carried)),
                                        content.value().size()) == 0;
    if (!same) return fail(kBadSignature, kBadSignature);
  }

  // Signer certificates come from the SignedData itself.
  CMS_set1_signers_certs(cms.get(), nullptr, 0);
  ERR_clear_error();
  CMS_SignerInfo* info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  X509* signer = nullptr;
  CMS_SignerInfo_get0_algs(info, nullptr, &signer, nullptr, nullptr);
  if (signer == nullptr) return fail(kCertNotFound, kCertNotFound);

  // CMS_NO_SIGNER_CERT_VERIFY limits this call to the signature; checkChain checks the chain
  // unless kVerifySignatureOnly is set.
  if (!CMS_verify(cms.get(), nullptr, nullptr, detached.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY)) {
    ERR_clear_error();
    return fail(kBadSignature, kBadSignature);
  }
  // The signer belongs to cms, which is freed on return, so outcome takes its own reference.
  X509_up_ref(signer);
  outcome.signer.reset(signer);
  outcome.signerInfo = signerInfoText(info, signer);

  if (!(request.flags & kVerifySignatureOnly)) {
    Status chain = checkChain(cms.get(), signer, request.time);
    ERR_clear_error();
    if (!chain.ok()) return fail(chain, kOk);
  }
  // A case-insensitive substring of the subject text is enough: a requested subject of cn=test
  // matches a subject containing CN=Test.
  if (!request.subject.empty() &&
      !containsIgnoringCase(nameText(X509_get_subject_name(signer)), std::string(request.subject)))
    return fail(kSubjectMismatch, kOk);
  if (request.keyUsage != 0 && !hasKeyUsage(signer, request.keyUsage)) return fail(kKeyUsageMismatch, kOk);
  return outcome;
}

}  // namespace kestrel
