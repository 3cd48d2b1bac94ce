// XML signatures: KESTRELIFXSign and its forms, signature templates, verification.
#include "KestrelComponent/Component.h"

#include "KestrelComponent/ComponentMethods.h"

#include "KestrelComponent/CertificateText.h"
#include "KestrelComponent/DocumentSignatures.h"
#include "KestrelComponent/HashAlgorithm.h"
#include "KestrelComponent/XmlDocument.h"
#include "KestrelComponent/XmlSignature.h"

namespace kestrel {
namespace {

// iFlags bit of the signing methods: only the signer's certificate goes into KeyInfo.
constexpr int32_t kSignerCertificateOnly = 0x2;

// strSignedIds: Ids separated by commas, semicolons or blanks.
std::vector<std::string> idList(const std::string& text) {
  // Empty pieces between separators are skipped; for example "a, b;;c" gives {"a", "b", "c"} and
  // "" gives no ids.
  std::vector<std::string> ids;
  std::string current;
  for (char c : text) {
    // Commas, semicolons, spaces, tabs and line breaks all separate ids.
    if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!current.empty()) ids.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) ids.push_back(std::move(current));
  return ids;
}

// Builds the enveloped signature over ids (or the whole document) at the end
// of the root element and fills it with identity.
Status signDocumentIds(XmlDocPtr doc, const std::string& signatureId, const std::string& signedIds,
                       const Identity& identity, const EVP_MD* digest, int32_t flags, std::string* out) {
  // Every listed id must name an existing element, or the whole call fails before a signature node
  // is created.
  std::vector<std::string> ids = idList(signedIds);
  for (const std::string& id : ids)
    if (elementById(doc.get(), id) == nullptr) return kInvalidParameter;
  // A requested signature Id that already exists in the document is refused, so the new
  // Signature's Id cannot collide.
  if (!signatureId.empty() && elementById(doc.get(), signatureId) != nullptr) return kInvalidParameter;

  xmlNode* signature = nullptr;
  // The template is built from the key of the opened identity with the chosen digest and given
  // signatureId; it is not yet attached.
  Status status = newSignatureTemplate(doc.get(), identity.key.get(), digest, signatureId, &signature);
  if (!status.ok()) return status;
  // The signature is attached as the last child of the root element, giving an enveloped
  // signature.
  xmlAddChild(xmlDocGetRootElement(doc.get()), signature);
  // The Ids are registered only after insertion, since the signature node must already be part of
  // the document.
  if (!registerIds(doc.get(), signature)) return kInvalidParameter;
  // With no ids, a single reference with an empty URI covers the whole document.
  if (ids.empty()) addSignatureReference(signature, digest, "");
  for (const std::string& id : ids) addSignatureReference(signature, digest, "#" + id);
  // The certificate flag is negated: with bit 0x2 clear the full certificate set goes into
  // KeyInfo, with it set only the signer's certificate.
  status = signXml(signature, identity, !(flags & kSignerCertificateOnly));
  if (!status.ok()) return status;
  *out = serialiseXml(doc.get());
  return {};
}

}  // namespace

Status KestrelObject::xmlSign(BSTR xml, BSTR id, BSTR signedIds, BSTR subject, BSTR provider, BSTR pin, LONG flags,
                              LONG keyUsage, BSTR readerName, BSTR readerNames, std::string* out) {
  // Cleared up front, so a failed sign leaves no identity for KESTRELIFXSignUpdate.
  xmlSigner_.clear();
  Arguments args;
  std::string text = args.text(xml);
  std::string signatureId = args.text(id);
  std::string ids = args.text(signedIds);
  // No issuer is passed: these forms select by subject, provider, key usage and readers only.
  Selection selection = signingSelection(args, subject, nullptr, provider, keyUsage, readerName, readerNames);
  SecretText pinText;
  if (!utf8FromBstr(pin, &pinText) || !args.valid()) return kInvalidParameter;
  // The digest comes from the configured hash algorithm name; an unknown name gives kNotSupported.
  const EVP_MD* digest = digestByName(settings_.hashAlgorithm);
  if (digest == nullptr) return kNotSupported;
  // Bad documents are refused before anyone is asked for a PIN.
  XmlDocPtr doc;
  Status status = parseXml(text, &doc);
  if (!status.ok()) return status;

  auto identity = std::make_unique<Identity>();
  status = openIdentity(selection, pinText.value(), identity.get());
  if (!status.ok()) return status;
  status = signDocumentIds(std::move(doc), signatureId, ids, *identity, digest, flags, out);
  if (!status.ok()) return status;
  // The providers and the identity are stored only after a successful sign; KESTRELIFXSignUpdate
  // later signs with them without asking for a PIN.
  xmlSigner_.providers = providers_;
  xmlSigner_.identity = std::move(identity);
  return {};
}

HRESULT KestrelObject::KESTRELIFXSign(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR strSubject,
                                      BSTR strCSPProvider, BSTR strPin, LONG iFlags, LONG iKeyUsage, BSTR* result) {
  return textMethod(result, [&](std::string* out) {
    return xmlSign(strXML, strId, strSignedIds, strSubject, strCSPProvider, strPin, iFlags, iKeyUsage, nullptr,
                   nullptr, out);
  });
}

HRESULT KestrelObject::KESTRELIFXSignEx(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR strSubject,
                                        BSTR strCSPProvider, BSTR strPin, LONG iFlags, LONG iKeyUsage,
                                        BSTR bReaderName, BSTR bAdvReaderList, LONG, BSTR* result) {
  // The trailing unnamed LONG is ignored; the reader arguments narrow the key selection.
  return textMethod(result, [&](std::string* out) {
    return xmlSign(strXML, strId, strSignedIds, strSubject, strCSPProvider, strPin, iFlags, iKeyUsage, bReaderName,
                   bAdvReaderList, out);
  });
}

HRESULT KestrelObject::KESTRELIFXSignUpdate(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    // Requires a successful KESTRELIFXSign or KESTRELIFXSignEx since the last failed one.
    if (!xmlSigner_.identity) return kNoSignContext;
    Arguments args;
    std::string text = args.text(strXML);
    std::string signatureId = args.text(strId);
    std::string ids = args.text(strSignedIds);
    if (!args.valid()) return kInvalidParameter;
    const EVP_MD* digest = digestByName(settings_.hashAlgorithm);
    if (digest == nullptr) return kNotSupported;
    XmlDocPtr doc;
    Status status = parseXml(text, &doc);
    if (!status.ok()) return status;
    // Flags are fixed at 0, so update signatures always carry the full certificate set in KeyInfo.
    return signDocumentIds(std::move(doc), signatureId, ids, *xmlSigner_.identity, digest, 0, out);
  });
}

Status KestrelObject::xmlSignTemplate(BSTR xml, BSTR signId, BSTR subject, BSTR issuer, LONG flags, LONG keyUsage,
                                      BSTR readerName, BSTR readerNames, std::string* out) {
  Arguments args;
  std::string text = args.text(xml);
  std::string wanted = args.text(signId);
  Selection selection = signingSelection(args, subject, issuer, nullptr, keyUsage, readerName, readerNames);
  if (!args.valid()) return kInvalidParameter;
  XmlDocPtr doc;
  Status status = parseXml(text, &doc);
  if (!status.ok()) return status;

  // Every Signature element under the root is a candidate template.
  std::vector<xmlNode*> signatures = findSignatures(xmlDocGetRootElement(doc.get()));
  xmlNode* signature = nullptr;
  if (wanted.empty()) {
    if (signatures.empty()) return kBadFormat;
    // Without an Id the template must be unique: none gives kBadFormat, two or more give
    // kInvalidParameter.
    if (signatures.size() > 1) return kInvalidParameter;  // which one is meant is unclear
    signature = signatures.front();
  } else {
    // With several signatures sharing the wanted Id, the last one in the list is used.
    for (xmlNode* candidate : signatures)
      if (attributeText(candidate, "Id") == wanted) signature = candidate;
    if (signature == nullptr) return kInvalidParameter;
  }
  // Makes room for the certificate in the chosen template before it is signed.
  addCertificateSlot(signature);

  Identity identity;
  // No PIN argument: the PIN dialog asks for it when the key needs one.
  status = openIdentity(selection, std::string(), &identity);
  if (!status.ok()) return status;
  status = signXml(signature, identity, !(flags & kSignerCertificateOnly));
  if (!status.ok()) return status;
  *out = serialiseXml(doc.get());
  return {};
}

HRESULT KestrelObject::KESTRELSignTemplate(BSTR bstrXML, BSTR bstrSignId, BSTR bstrCertSubject,
                                           BSTR bstrIssuerSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) {
  return textMethod(result, [&](std::string* out) {
    return xmlSignTemplate(bstrXML, bstrSignId, bstrCertSubject, bstrIssuerSubject, iFlags, iKeyUsage, nullptr,
                           nullptr, out);
  });
}

HRESULT KestrelObject::KESTRELSignTemplateEx(BSTR bstrXML, BSTR bstrSignId, BSTR bstrCertSubject,
                                             BSTR bstrIssuerSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName,
                                             BSTR bAdvReaderList, LONG, BSTR* result) {
  return textMethod(result, [&](std::string* out) {
    return xmlSignTemplate(bstrXML, bstrSignId, bstrCertSubject, bstrIssuerSubject, iFlags, iKeyUsage, bReaderName,
                           bAdvReaderList, out);
  });
}

HRESULT KestrelObject::KESTRELIFXVerify(BSTR strXMLSignature, BSTR strSubject, LONG iFlags, LONG iKeyUsage,
                                        LONG iTime, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    // The previous signer and its info are cleared, so a failed verification never reports the
    // certificate of an earlier call.
    verifiedSigner_.reset();
    verifiedSignerInfo_.clear();
    // errors_.signature is reset and then set on every failure path, so it always describes this
    // call.
    errors_.signature = kOk;
    Arguments args;
    std::string text = args.text(strXMLSignature);
    XmlVerifyRequest request;
    request.subject = args.text(strSubject);
    request.flags = iFlags;
    request.keyUsage = iKeyUsage;
    request.time = iTime;
    if (!args.valid()) {
      errors_.signature = kInvalidParameter;
      return kInvalidParameter;
    }
    XmlDocPtr doc;
    Status status = parseXml(text, &doc);
    std::vector<xmlNode*> signatures;
    if (status.ok()) signatures = findSignatures(xmlDocGetRootElement(doc.get()));
    // A document that parses but holds no Signature element is reported as kBadFormat.
    if (status.ok() && signatures.empty()) status = kBadFormat;
    if (!status.ok()) {
      errors_.signature = status.code;
      return status;
    }
    // Signatures are checked in document order and the loop stops at the first failure.
    // errors_.signature and the signer info then describe the last signature examined.
    for (xmlNode* signature : signatures) {
      XmlVerifyOutcome outcome = verifyXmlSignature(signature, request);
      errors_.signature = outcome.signatureCode;
      if (outcome.signer) {
        RoleSignature record;
        // The signing time comes from the role record when the signature has one, and is empty
        // otherwise.
        std::string signingTime = readRoleRecord(signature, &record) ? record.signingTime : std::string();
        verifiedSignerInfo_ = xmlSignerInfo(outcome.signer.get(), signingTime, outcome.digestName);
        verifiedSigner_ = std::move(outcome.signer);
      }
      if (!outcome.status.ok()) return outcome.status;
    }
    return {};
  });
}

HRESULT KestrelObject::KESTRELIFXGetCertificate(BSTR strXMLSignature, LONG iFlags, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    std::string text = args.text(strXMLSignature);
    // iFlags is a zero-based signature index here, not a flag set; negative values are refused.
    if (!args.valid() || iFlags < 0) return kInvalidParameter;
    XmlDocPtr doc;
    Status status = parseXml(text, &doc);
    if (!status.ok()) return status;
    std::vector<xmlNode*> signatures = findSignatures(xmlDocGetRootElement(doc.get()));
    // For example, a document with two signatures accepts iFlags 0 or 1; iFlags 2 gives
    // kCertNotFound.
    if (static_cast<size_t>(iFlags) >= signatures.size()) return kCertNotFound;
    std::vector<X509Ptr> certificates;
    size_t signer = 0;
    status = signatureCertificates(signatures[static_cast<size_t>(iFlags)], &certificates, &signer);
    if (!status.ok()) return status;
    *out = certificateBase64(certificates[signer].get());
    return {};
  });
}

}  // namespace kestrel
