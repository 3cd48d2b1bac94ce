// Document signatures of e-cheques and e-bills: one signature per role, each covering the document as it stood.
#include "KestrelComponent/Component.h"

#include "KestrelComponent/ComponentMethods.h"

#include <ctime>

#include "KestrelComponent/CertificateText.h"
#include "KestrelComponent/DocumentSignatures.h"
#include "KestrelComponent/HashAlgorithm.h"
#include "KestrelComponent/XmlDocument.h"
#include "KestrelComponent/XmlSignature.h"

namespace kestrel {
namespace {

// A bit of documentSign's flags. When it is set, appendSigned passes false as signXml's last
// argument. documentSignUpdate always passes flags 0, so update calls never set it.
constexpr int32_t kSignerCertificateOnly = 0x2;

// Appends role's signature made with identity; the signer and time are kept for getSignCert / getSignTimestamp.
Status appendSigned(XmlDocPtr doc, int32_t role, const Identity& identity, const EVP_MD* digest, int32_t flags,
                    std::string* signingTime, std::string* out) {
  *signingTime = utcText(std::time(nullptr));
  // The signing time is taken once, before the node is built. The same text goes into the role
  // record and back to the caller for documentSignTime_.
  xmlNode* signature = nullptr;
  // First the role's signature node, carrying the signing time, is added to the document. Then
  // signXml signs it. The document is serialised only after both steps succeed, so a failure
  // leaves *out untouched.
  Status status = appendRoleSignature(doc.get(), role, identity.key.get(), digest, *signingTime, &signature);
  if (!status.ok()) return status;
  status = signXml(signature, identity, !(flags & kSignerCertificateOnly));
  if (!status.ok()) return status;
  *out = serialiseXml(doc.get());
  return {};
}

}  // namespace

Status KestrelObject::documentSign(int32_t role, BSTR xml, BSTR subject, LONG flags, LONG keyUsage, BSTR readerName,
                                   BSTR readerNames, std::string* out) {
  // The kept signing context is cleared first. After any failure, documentSignUpdate returns
  // kNoSignContext until a documentSign call succeeds. documentSignCert_ and documentSignTime_
  // change only on success.
  documentSigner_.clear();
  Arguments args;
  std::string text = args.text(xml);
  // Null issuer and provider mean no condition on them. All texts are converted before
  // args.valid() is checked, so one bad text fails the whole call.
  Selection selection = signingSelection(args, subject, nullptr, nullptr, keyUsage, readerName, readerNames);
  if (!args.valid() || !isDocumentRole(role)) return kInvalidParameter;
  const EVP_MD* digest = digestByName(settings_.hashAlgorithm);
  if (digest == nullptr) return kNotSupported;
  // Bad documents are refused before anyone is asked for a PIN.
  XmlDocPtr doc;
  Status status = parseXml(text, &doc);
  if (!status.ok()) return status;

  // The identity is heap-held so that, on success, it can be moved into documentSigner_ for later
  // update calls.
  auto identity = std::make_unique<Identity>();
  // No PIN argument: the PIN dialog asks for it when the key needs one.
  status = openIdentity(selection, std::string(), identity.get());
  if (!status.ok()) return status;
  std::string signingTime;
  // appendSigned takes the document by value, so the parsed tree is consumed here.
  status = appendSigned(std::move(doc), role, *identity, digest, flags, &signingTime, out);
  if (!status.ok()) return status;
  // The certificate is copied rather than shared, so getSignCert does not depend on the kept
  // identity's lifetime.
  documentSignCert_.reset(required(X509_dup(identity->certificate.get()), "X509_dup"));
  documentSignTime_ = signingTime;
  // The signer is stored only after signing succeeds, together with the providers it was opened
  // through.
  documentSigner_.providers = providers_;
  documentSigner_.identity = std::move(identity);
  return {};
}

// Signs again with the identity kept by the last successful documentSign. There is no selection
// and no PIN prompt, and flags are always 0.
Status KestrelObject::documentSignUpdate(int32_t role, BSTR xml, std::string* out) {
  if (!documentSigner_.identity) return kNoSignContext;
  Arguments args;
  std::string text = args.text(xml);
  if (!args.valid() || !isDocumentRole(role)) return kInvalidParameter;
  const EVP_MD* digest = digestByName(settings_.hashAlgorithm);
  if (digest == nullptr) return kNotSupported;
  XmlDocPtr doc;
  Status status = parseXml(text, &doc);
  if (!status.ok()) return status;
  std::string signingTime;
  status = appendSigned(std::move(doc), role, *documentSigner_.identity, digest, 0, &signingTime, out);
  if (!status.ok()) return status;
  // The certificate is set again because a documentVerify call in between may have replaced
  // documentSignCert_ with a verified signer.
  documentSignCert_.reset(required(X509_dup(documentSigner_.identity->certificate.get()), "X509_dup"));
  documentSignTime_ = signingTime;
  return {};
}

// role 0: every signature in the document (verifyAllDrwr), or with part any
// role's part-th signature; part 0: every signature of the role.
Status KestrelObject::documentVerify(int32_t role, int32_t part, BSTR xml, BSTR subject, LONG flags, LONG keyUsage,
                                     LONG time) {
  // Verification state is cleared up front, so a call that fails early leaves no signer from an
  // earlier call.
  verifiedSigner_.reset();
  verifiedSignerInfo_.clear();
  errors_.signature = kOk;
  Arguments args;
  std::string text = args.text(xml);
  XmlVerifyRequest request;
  request.subject = args.text(subject);
  request.flags = flags;
  request.keyUsage = keyUsage;
  request.time = time;
  // A negative part is invalid. Role 0 is allowed here and means any role.
  if (!args.valid() || part < 0 || (role != 0 && !isDocumentRole(role))) {
    errors_.signature = kInvalidParameter;
    return kInvalidParameter;
  }
  XmlDocPtr doc;
  Status status = parseXml(text, &doc);
  if (!status.ok()) {
    errors_.signature = status.code;
    return status;
  }

  std::vector<xmlNode*> chosen;
  // With role 0 and part 0, every signature under the root is taken, including ones without a role
  // record. Other cases go through the role records.
  if (role == 0 && part == 0) {
    chosen = findSignatures(xmlDocGetRootElement(doc.get()));
  } else {
    // seen is a 1-based count over the matching records. Example: role 3, part 2, records of roles
    // 3, 5, 3. The first gives seen 1, the 5 is skipped, and the third gives seen 2 and is chosen.
    int32_t seen = 0;
    for (const RoleSignature& record : roleSignatures(doc.get())) {
      if (role != 0 && record.role != role) continue;
      ++seen;
      if (part == 0 || part == seen) chosen.push_back(record.node);
    }
  }
  // Nothing matched, for example a part larger than the count of that role's signatures.
  if (chosen.empty()) {
    errors_.signature = kCertNotFound;
    return kCertNotFound;
  }

  // The loop stops at the first failing signature. errors_.signature and the kept signer then
  // describe the last signature processed. When all succeed, that is the last one chosen.
  for (xmlNode* signature : chosen) {
    RoleSignature record;
    // For a signature without a role record, record keeps its defaults, so its signing time is
    // empty.
    bool documentSignature = readRoleRecord(signature, &record);
    // A role signature must cover the whole document and its own role record.
    if (documentSignature && !coversDocumentAndRecord(signature)) {
      errors_.signature = kBadSignature;
      return kBadSignature;
    }
    XmlVerifyOutcome outcome = verifyXmlSignature(signature, request);
    errors_.signature = outcome.signatureCode;
    // Signer details are stored before the status is checked. A signature whose verification fails
    // still leaves its signer for getSignCert and getSignTimestamp.
    if (outcome.signer) {
      verifiedSignerInfo_ = xmlSignerInfo(outcome.signer.get(), record.signingTime, outcome.digestName);
      documentSignCert_.reset(required(X509_dup(outcome.signer.get()), "X509_dup"));
      documentSignTime_ = record.signingTime;
      verifiedSigner_ = std::move(outcome.signer);
    }
    if (!outcome.status.ok()) return outcome.status;
  }
  return {};
}

// Each use defines three methods for one fixed role. Name signs with the subject only. NameEx adds
// a reader name and a ";"-separated reader list, and ignores its last LONG. NameUpdate re-signs
// with the kept identity.
#define KESTREL_ROLE_SIGN_METHODS(Name, role)                                                                    \
  HRESULT KestrelObject::Name(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) {   \
    return textMethod(result, [&](std::string* out) {                                                           \
      return documentSign(role, bstrXML, bstrCertSubject, iFlags, iKeyUsage, nullptr, nullptr, out);           \
    });                                                                                                         \
  }                                                                                                             \
  HRESULT KestrelObject::Name##Ex(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage,              \
                                  BSTR bReaderName, BSTR bAdvReaderList, LONG, BSTR* result) {                  \
    return textMethod(result, [&](std::string* out) {                                                           \
      return documentSign(role, bstrXML, bstrCertSubject, iFlags, iKeyUsage, bReaderName, bAdvReaderList, out); \
    });                                                                                                         \
  }                                                                                                             \
  HRESULT KestrelObject::Name##Update(BSTR bstrXML, BSTR* result) {                                             \
    return textMethod(result, [&](std::string* out) { return documentSignUpdate(role, bstrXML, out); });        \
  }

KESTREL_ROLE_SIGN_METHODS(signTrnsf, kRoleTransfer)
KESTREL_ROLE_SIGN_METHODS(signDep, kRoleDeposit)
KESTREL_ROLE_SIGN_METHODS(signTrnBck, kRoleTransferBack)
KESTREL_ROLE_SIGN_METHODS(signCncl, kRoleCancel)
KESTREL_ROLE_SIGN_METHODS(signDiscnt, kRoleDiscount)
KESTREL_ROLE_SIGN_METHODS(signCnclDiscnt, kRoleCancelDiscount)

#undef KESTREL_ROLE_SIGN_METHODS

HRESULT KestrelObject::signDrwr(LONG iDrwrType, BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage,
                                BSTR* result) {
  // The role comes from the caller; documentSign refuses any value isDocumentRole rejects.
  return textMethod(result, [&](std::string* out) {
    return documentSign(iDrwrType, bstrXML, bstrCertSubject, iFlags, iKeyUsage, nullptr, nullptr, out);
  });
}

HRESULT KestrelObject::signDrwrEx(LONG iDrwrType, BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage,
                                  BSTR bReaderName, BSTR bAdvReaderList, LONG, BSTR* result) {
  return textMethod(result, [&](std::string* out) {
    return documentSign(iDrwrType, bstrXML, bstrCertSubject, iFlags, iKeyUsage, bReaderName, bAdvReaderList, out);
  });
}

HRESULT KestrelObject::signDrwrUpdate(LONG iDrwrType, BSTR bstrXML, BSTR* result) {
  return textMethod(result, [&](std::string* out) { return documentSignUpdate(iDrwrType, bstrXML, out); });
}

// Part 0 verifies every signature of the role. With role 0 (verifyAllDrwr), it verifies every
// signature in the document.
#define KESTREL_ROLE_VERIFY_METHOD(Name, role)                                                                    \
  HRESULT KestrelObject::Name(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage,          \
                              LONG iTime, LONG* result) {                                                        \
    return codeMethod(result, [&]() {                                                                            \
      return documentVerify(role, 0, bstrXMLSignature, bstrCertSubject, iFlags, iKeyUsage, iTime);              \
    });                                                                                                          \
  }

KESTREL_ROLE_VERIFY_METHOD(verifyPayingBk, kRolePayingBank)
KESTREL_ROLE_VERIFY_METHOD(verifyAcptBk, kRoleAcceptanceBank)
KESTREL_ROLE_VERIFY_METHOD(verifyGrntBk, kRoleGuarantorBank)
KESTREL_ROLE_VERIFY_METHOD(verifyVisaBk, kRoleVisaBank)
KESTREL_ROLE_VERIFY_METHOD(verifyWdlBk, kRoleWithdrawalBank)
KESTREL_ROLE_VERIFY_METHOD(verifyAllDrwr, 0)

#undef KESTREL_ROLE_VERIFY_METHOD

HRESULT KestrelObject::verifyDrwrByPart(LONG iDrwrType, LONG iDrwrPart, BSTR bstrXMLSignature, BSTR bstrCertSubject,
                                        LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    // documentVerify takes part 0 to mean all, so it is refused here. The same verification state
    // is cleared as in documentVerify.
    if (iDrwrPart < 1) {
      verifiedSigner_.reset();
      verifiedSignerInfo_.clear();
      errors_.signature = kInvalidParameter;
      return kInvalidParameter;
    }
    return documentVerify(iDrwrType, iDrwrPart, bstrXMLSignature, bstrCertSubject, iFlags, iKeyUsage, iTime);
  });
}

// *result holds either the count or the error code. The HRESULT is S_OK after the body runs.
// *result is 0 before the body runs, so an exception leaves 0.
HRESULT KestrelObject::countDrwr(LONG iDrwrType, BSTR bstrXMLSignature, LONG* result) {
  if (result == nullptr) return E_POINTER;
  *result = 0;
  return guarded([&]() -> HRESULT {
    Arguments args;
    std::string text = args.text(bstrXMLSignature);
    Status status;
    LONG count = 0;
    XmlDocPtr doc;
    if (!args.valid() || (iDrwrType != 0 && !isDocumentRole(iDrwrType)))
      status = kInvalidParameter;
    else
      status = parseXml(text, &doc);
    if (status.ok()) {
      // Only role records are counted. With role 0, signatures that verifyAllDrwr would find but
      // that lack a role record are not counted.
      for (const RoleSignature& record : roleSignatures(doc.get()))
        if (iDrwrType == 0 || record.role == iDrwrType) ++count;
    }
    errors_.record(status);
    *result = status.ok() ? count : status.code;
    return S_OK;
  });
}

HRESULT KestrelObject::getSignCert(BSTR* result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  return guarded([&]() -> HRESULT {
    // Base64 of the last signed or verified certificate; a null BSTR when there is none yet.
    if (documentSignCert_) *result = newBstr(certificateBase64(documentSignCert_.get()));
    return S_OK;
  });
}

HRESULT KestrelObject::getSignTimestamp(BSTR* result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  return guarded([&]() -> HRESULT {
    // This is gated on the certificate, not the time, so both getters describe the same signature.
    // After verifying a signature without a role record, the time is empty.
    if (documentSignCert_) *result = newBstr(documentSignTime_);
    return S_OK;
  });
}

}  // namespace kestrel
