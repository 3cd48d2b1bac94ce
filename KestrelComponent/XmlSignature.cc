/*
 * Builds, signs and checks XML-DSig signatures with xmlsec over OpenSSL keys.
 * newSignatureTemplate, addSignatureReference and addCertificateSlot build the Signature element.
 * signXml then fills it: a software identity signs with its own key, while a token identity signs
 * first with a per-process software key of the same type, and that SignatureValue is then
 * overwritten with the token's signature over the same canonical SignedInfo. verifyXmlSignature
 * reads the embedded certificates, verifies with the signer's public key, and then may check the
 * chain, subject and key usage. Every xmlsec context is made by newContext, so the same transform
 * limits hold for signing and verifying.
 */
#include "KestrelComponent/XmlSignature.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/keys.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/templates.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmldsig.h>

#include <cstring>
#include <mutex>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/CertificateFields.h"
#include "KestrelComponent/CertificateText.h"
#include "KestrelComponent/CmsVerify.h"
#include "KestrelComponent/HashAlgorithm.h"
#include "KestrelComponent/OpenSslHandles.h"
#include "KestrelComponent/TrustStore.h"
#include "KestrelComponent/XmlDocument.h"

namespace kestrel {
namespace {

// Casts to libxml2's unsigned-char strings; the std::string overload points into text, so its
// result lives only as long as text does.
const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* xml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

struct DsigContextFree {
  void operator()(xmlSecDSigCtx* context) const { xmlSecDSigCtxDestroy(context); }
};
using DsigContextPtr = std::unique_ptr<xmlSecDSigCtx, DsigContextFree>;
struct KeyFree {
  void operator()(xmlSecKey* key) const { xmlSecKeyDestroy(key); }
};
using XmlKeyPtr = std::unique_ptr<xmlSecKey, KeyFree>;
struct EcdsaSignatureFree {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};

// Signature methods the component makes and accepts.
struct SignatureMethod {
  // Algorithm URI as written in SignatureMethod, compared as an exact string.
  const xmlChar* href;
  int keyType;  // EVP_PKEY_RSA or EVP_PKEY_EC
  // OpenSSL NID of the digest; the SHA-1 entries serve verification only, since signXml refuses
  // them.
  int digestNid;
};

// Eight methods: RSA and ECDSA, each with SHA-1, SHA-256, SHA-384 and SHA-512; methodOf gives null
// for any other URI.
const SignatureMethod kSignatureMethods[] = {
    {xmlSecHrefRsaSha1, EVP_PKEY_RSA, NID_sha1},       {xmlSecHrefRsaSha256, EVP_PKEY_RSA, NID_sha256},
    {xmlSecHrefRsaSha384, EVP_PKEY_RSA, NID_sha384},   {xmlSecHrefRsaSha512, EVP_PKEY_RSA, NID_sha512},
    {xmlSecHrefEcdsaSha1, EVP_PKEY_EC, NID_sha1},      {xmlSecHrefEcdsaSha256, EVP_PKEY_EC, NID_sha256},
    {xmlSecHrefEcdsaSha384, EVP_PKEY_EC, NID_sha384},  {xmlSecHrefEcdsaSha512, EVP_PKEY_EC, NID_sha512},
};

// Missing SignedInfo or SignatureMethod gives null through childElement's null pass-through, and
// so does an Algorithm not in kSignatureMethods.
const SignatureMethod* methodOf(xmlNode* signature) {
  xmlNode* signedInfo = childElement(signature, "SignedInfo", kDsigNamespace);
  xmlNode* method = childElement(signedInfo, "SignatureMethod", kDsigNamespace);
  if (method == nullptr) return nullptr;
  std::string href = attributeText(method, "Algorithm");
  for (const SignatureMethod& known : kSignatureMethods)
    if (href == reinterpret_cast<const char*>(known.href)) return &known;
  return nullptr;
}

// SHA-1, any other digest and any key type other than RSA or EC give xmlSecTransformIdUnknown,
// which newSignatureTemplate reports as kNotSupported.
xmlSecTransformId signTransform(int keyType, int digestNid) {
  if (keyType == EVP_PKEY_RSA) {
    if (digestNid == NID_sha256) return xmlSecTransformRsaSha256Id;
    if (digestNid == NID_sha384) return xmlSecTransformRsaSha384Id;
    if (digestNid == NID_sha512) return xmlSecTransformRsaSha512Id;
  } else if (keyType == EVP_PKEY_EC) {
    if (digestNid == NID_sha256) return xmlSecTransformEcdsaSha256Id;
    if (digestNid == NID_sha384) return xmlSecTransformEcdsaSha384Id;
    if (digestNid == NID_sha512) return xmlSecTransformEcdsaSha512Id;
  }
  return xmlSecTransformIdUnknown;
}

// Only SHA-256, SHA-384 and SHA-512 map to a digest transform; any other NID yields
// xmlSecTransformIdUnknown.
xmlSecTransformId digestTransform(int digestNid) {
  if (digestNid == NID_sha256) return xmlSecTransformSha256Id;
  if (digestNid == NID_sha384) return xmlSecTransformSha384Id;
  if (digestNid == NID_sha512) return xmlSecTransformSha512Id;
  return xmlSecTransformIdUnknown;
}

// Only these transforms run, for pages' templates and for signatures from
// outside alike: no XSLT, no XPointer, nothing that fetches.
void restrictTransforms(xmlSecDSigCtx* context) {
  // Canonicalisation methods are enabled for references and for SignedInfo alike, since either may
  // name one.
  const xmlSecTransformId canonical[] = {
      xmlSecTransformInclC14NId,   xmlSecTransformInclC14NWithCommentsId, xmlSecTransformInclC14N11Id,
      xmlSecTransformInclC14N11WithCommentsId, xmlSecTransformExclC14NId, xmlSecTransformExclC14NWithCommentsId};
  // Reference-only transforms: enveloped, the XPath filters, and digests, SHA-1 and SHA-224
  // included for signatures made elsewhere.
  const xmlSecTransformId references[] = {xmlSecTransformEnvelopedId, xmlSecTransformXPathId,
                                          xmlSecTransformXPath2Id,    xmlSecTransformSha1Id,
                                          xmlSecTransformSha224Id,    xmlSecTransformSha256Id,
                                          xmlSecTransformSha384Id,    xmlSecTransformSha512Id};
  // Signature-only transforms, the same eight methods as kSignatureMethods.
  const xmlSecTransformId methods[] = {
      xmlSecTransformRsaSha1Id,   xmlSecTransformRsaSha256Id,   xmlSecTransformRsaSha384Id,
      xmlSecTransformRsaSha512Id, xmlSecTransformEcdsaSha1Id,   xmlSecTransformEcdsaSha256Id,
      xmlSecTransformEcdsaSha384Id, xmlSecTransformEcdsaSha512Id};
  for (xmlSecTransformId id : canonical) {
    required(xmlSecDSigCtxEnableReferenceTransform(context, id) == 0, "xmlsec reference transform");
    required(xmlSecDSigCtxEnableSignatureTransform(context, id) == 0, "xmlsec signature transform");
  }
  for (xmlSecTransformId id : references)
    required(xmlSecDSigCtxEnableReferenceTransform(context, id) == 0, "xmlsec reference transform");
  for (xmlSecTransformId id : methods)
    required(xmlSecDSigCtxEnableSignatureTransform(context, id) == 0, "xmlsec signature transform");
  // References may only use an empty URI or a same-document one such as "#id", so no reference is
  // fetched from a file or the network.
  context->enabledReferenceUris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
}

// Takes ownership of key: once released into signKey it is freed together with the context, so
// callers must not use it afterwards.
DsigContextPtr newContext(XmlKeyPtr key) {
  DsigContextPtr context(required(xmlSecDSigCtxCreate(nullptr), "xmlSecDSigCtxCreate"));
  restrictTransforms(context.get());
  context->signKey = key.release();  // the context frees it
  return context;
}

// Leaves the caller's reference on pkey untouched: the extra up_ref is what Adopt consumes, and on
// failure it is dropped again, so the count returns to where it started.
XmlKeyPtr keyAround(EVP_PKEY* pkey) {
  // Adopt takes over one reference.
  EVP_PKEY_up_ref(pkey);
  xmlSecKeyDataPtr value = xmlSecOpenSSLEvpKeyAdopt(pkey);
  if (value == nullptr) {
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  XmlKeyPtr key(required(xmlSecKeyCreate(), "xmlSecKeyCreate"));
  // Once set, value belongs to the key; on failure it is destroyed here, and the key's deleter
  // frees the still-empty key.
  if (xmlSecKeySetValue(key.get(), value) < 0) {
    xmlSecKeyDataDestroy(value);
    return nullptr;
  }
  return key;
}

// xmlsec gets its own copy, so the caller's certificate keeps its owner; keyCertificate marks the
// copy as the one matching the signing key.
void adoptCertificate(xmlSecKeyDataPtr data, X509* certificate, bool keyCertificate) {
  X509* copy = required(X509_dup(certificate), "X509_dup");
  int result = keyCertificate ? xmlSecOpenSSLKeyDataX509AdoptKeyCert(data, copy)
                              : xmlSecOpenSSLKeyDataX509AdoptCert(data, copy);
  // A failed adopt leaves the copy with this function, so it is freed before throwing.
  if (result < 0) {
    X509_free(copy);
    throw ComponentFailure("xmlsec certificate");
  }
}

// A software key of the token key's type, made once per process: xmlsec
// cannot drive a token key, so it signs with this one and the signature value
// is then replaced by one the token makes over the same bytes.
EVP_PKEY* standInKey(int keyType) {
  static std::mutex mutex;
  static PkeyPtr rsa, ec;
  std::lock_guard<std::mutex> lock(mutex);
  // One slot per type; any type other than EC gets the RSA key, and signXml only gets here after
  // the template's method matched an RSA or EC key.
  PkeyPtr& slot = keyType == EVP_PKEY_EC ? ec : rsa;
  if (!slot) {
    slot.reset(keyType == EVP_PKEY_EC ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                                      : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
    required(slot.get(), "stand-in key");
  }
  return slot.get();
}

// The token's signature over the canonical SignedInfo, in the XML-DSig form
// (RSA: as made; ECDSA: r || s, each padded to the size of the curve order).
Status tokenSignature(EVP_PKEY* key, const EVP_MD* digest, xmlSecBufferPtr signedInfo, std::string* value) {
  // The digest context frees itself on every return path.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(required(EVP_MD_CTX_new(), "EVP_MD_CTX_new"),
                                                                    EVP_MD_CTX_free);
  size_t size = 0;
  const unsigned char* data = xmlSecBufferGetData(signedInfo);
  size_t length = xmlSecBufferGetSize(signedInfo);
  // Called with a null buffer, EVP_DigestSign reports the largest size; the second call writes the
  // signature and sets the actual size, which for ECDSA's DER can be smaller, hence the resize.
  if (EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &size, data, length) != 1)
    return kSignFailed;
  std::string made(size, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(made.data()), &size, data, length) != 1)
    return kSignFailed;
  made.resize(size);
  // For RSA the signature bytes are already in XML-DSig form.
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) {
    *value = std::move(made);
    return {};
  }
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(made.data());
  std::unique_ptr<ECDSA_SIG, EcdsaSignatureFree> parsed(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(size)));
  // half is the key's bit length rounded up to bytes, e.g. P-256: (256+7)/8 = 32, giving a 64-byte
  // value; P-521: (521+7)/8 = 66.
  int half = (EVP_PKEY_get_bits(key) + 7) / 8;
  if (!parsed || half <= 0) return kSignFailed;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(parsed.get(), &r, &s);
  value->assign(2 * static_cast<size_t>(half), '\0');
  unsigned char* out = reinterpret_cast<unsigned char*>(value->data());
  // BN_bn2binpad pads on the left with zeros and returns -1 when a number does not fit, so an r of
  // 31 bytes still fills all 32.
  if (BN_bn2binpad(r, out, half) != half || BN_bn2binpad(s, out + half, half) != half) return kSignFailed;
  return {};
}

// Non-element nodes are rejected before the name and the XML-DSig namespace are compared.
bool isDsigElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, xml(name)) && node->ns != nullptr &&
         xmlStrEqual(node->ns->href, xml(kDsigNamespace));
}

// Any provider other than the software one is taken to hold its key on a token.
bool onToken(const Identity& identity) { return identity.provider != kSoftwareProviderName; }

}  // namespace

// The template gets exclusive canonicalisation, the method matching key and digest, the prefix ds
// and an empty KeyInfo/X509Data/X509Certificate for signXml to fill; an empty id leaves the Id
// attribute off, and the node is not linked into doc here.
Status newSignatureTemplate(xmlDoc* doc, EVP_PKEY* key, const EVP_MD* digest, const std::string& id,
                            xmlNode** signature) {
  ensureXmlSecurity();
  xmlSecTransformId method = signTransform(EVP_PKEY_get_base_id(key), EVP_MD_get_type(digest));
  if (method == xmlSecTransformIdUnknown) return kNotSupported;
  xmlNode* made = required(xmlSecTmplSignatureCreateNsPref(doc, xmlSecTransformExclC14NId, method,
                                                           id.empty() ? nullptr : xml(id), xml("ds")),
                           "xmlSecTmplSignatureCreate");
  xmlNode* keyInfo = required(xmlSecTmplSignatureEnsureKeyInfo(made, nullptr), "KeyInfo");
  xmlNode* x509 = required(xmlSecTmplKeyInfoAddX509Data(keyInfo), "X509Data");
  required(xmlSecTmplX509DataAddCertificate(x509), "X509Certificate");
  *signature = made;
  return {};
}

// Exclusive canonicalisation is added last, after any filter; kEnveloped drops the enclosing
// signature from the digest, kSubtract removes the nodes subtractXPath selects, and any other
// exclusion adds no filter.
void addSignatureReference(xmlNode* signature, const EVP_MD* digest, const std::string& uri, Exclusion exclusion,
                           const std::string& subtractXPath) {
  xmlNode* reference = required(
      xmlSecTmplSignatureAddReference(signature, digestTransform(EVP_MD_get_type(digest)), nullptr, xml(uri), nullptr),
      "Reference");
  if (exclusion == Exclusion::kEnveloped) {
    required(xmlSecTmplReferenceAddTransform(reference, xmlSecTransformEnvelopedId), "enveloped transform");
  } else if (exclusion == Exclusion::kSubtract) {
    xmlNode* filter = required(xmlSecTmplReferenceAddTransform(reference, xmlSecTransformXPath2Id), "XPath2");
    // A null-terminated prefix/URI list, so subtractXPath can write ds: names.
    const xmlChar* namespaces[] = {xml("ds"), xml(kDsigNamespace), nullptr};
    required(xmlSecTmplTransformAddXPath2(filter, xml("subtract"), xml(subtractXPath), namespaces) == 0,
             "XPath2 filter");
  }
  required(xmlSecTmplReferenceAddTransform(reference, xmlSecTransformExclC14NId), "c14n transform");
}

// Adds only what is missing, so on a template that already has the slot, as newSignatureTemplate
// makes it, nothing changes.
void addCertificateSlot(xmlNode* signature) {
  xmlNode* keyInfo = childElement(signature, "KeyInfo", kDsigNamespace);
  if (keyInfo == nullptr) keyInfo = required(xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr), "KeyInfo");
  xmlNode* x509 = childElement(keyInfo, "X509Data", kDsigNamespace);
  if (x509 == nullptr) x509 = required(xmlSecTmplKeyInfoAddX509Data(keyInfo), "X509Data");
  if (childElement(x509, "X509Certificate", kDsigNamespace) == nullptr)
    required(xmlSecTmplX509DataAddCertificate(x509), "X509Certificate");
}

Status signXml(xmlNode* signature, const Identity& identity, bool withChain) {
  ensureXmlSecurity();
  EVP_PKEY* realKey = identity.key.get();
  int keyType = EVP_PKEY_get_base_id(realKey);
  // The method comes from the template, so it must match the real key's type: an RSA template with
  // an EC key is refused before any signing.
  const SignatureMethod* method = methodOf(signature);
  // SHA-1 is accepted in signatures from elsewhere, but the component makes none.
  if (method == nullptr || method->keyType != keyType || method->digestNid == NID_sha1) return kNotSupported;
  const bool token = onToken(identity);

  XmlKeyPtr key = keyAround(token ? standInKey(keyType) : realKey);
  if (!key) return kNotSupported;
  xmlSecKeyDataPtr x509 = required(xmlSecKeyEnsureData(key.get(), xmlSecOpenSSLKeyDataX509Id), "X509 data");
  // The signer's certificate goes in twice, once marked as the key's own certificate and once
  // among the certificates.
  adoptCertificate(x509, identity.certificate.get(), true);
  adoptCertificate(x509, identity.certificate.get(), false);
  if (withChain)
    for (const X509Ptr& certificate : identity.chain) adoptCertificate(x509, certificate.get(), false);

  DsigContextPtr context = newContext(std::move(key));
  // STORE_SIGNATURE keeps the canonical SignedInfo bytes in the context, for
  // xmlSecDSigCtxGetPreSignBuffer below.
  if (token) context->flags |= XMLSEC_DSIG_FLAGS_STORE_SIGNATURE;
  int signedOk = xmlSecDSigCtxSign(context.get(), signature);
  // OpenSSL's error queue is emptied after library calls, so stale errors do not reach later,
  // unrelated checks.
  ERR_clear_error();
  if (signedOk < 0 || context->status != xmlSecDSigStatusSucceeded) return kBadFormat;
  if (!token) return {};

  xmlSecBufferPtr signedInfo = xmlSecDSigCtxGetPreSignBuffer(context.get());
  // Without the stored bytes or the SignatureValue node there is nothing for the token to sign or
  // to overwrite.
  if (signedInfo == nullptr || context->signValueNode == nullptr) return kSignFailed;
  std::string value;
  Status status = tokenSignature(realKey, EVP_get_digestbynid(method->digestNid), signedInfo, &value);
  ERR_clear_error();
  if (!status.ok()) return status;
  // Only SignatureValue changes; the DigestValue entries stay valid because they do not depend on
  // the key.
  xmlNodeSetContent(context->signValueNode, xml(base64Encode(value)));
  return {};
}

// Collects Signature elements in document order from node and its following siblings, descending
// only into elements that are not signatures.
std::vector<xmlNode*> findSignatures(xmlNode* node) {
  std::vector<xmlNode*> found;
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (isDsigElement(node, "Signature")) {
      found.push_back(node);
      continue;  // a signature inside a signature's Object is that signature's content
    }
    std::vector<xmlNode*> inner = findSignatures(node->children);
    found.insert(found.end(), inner.begin(), inner.end());
  }
  return found;
}

// Reads every X509Certificate under each X509Data in KeyInfo. Bad base64, empty bytes or data left
// after the DER fails the whole signature with kBadFormat, no certificate at all gives
// kCertNotFound, and signerIndex is set only on success.
Status signatureCertificates(xmlNode* signature, std::vector<X509Ptr>* certificates, size_t* signerIndex) {
  certificates->clear();
  xmlNode* keyInfo = childElement(signature, "KeyInfo", kDsigNamespace);
  for (xmlNode* data = keyInfo ? keyInfo->children : nullptr; data != nullptr; data = data->next) {
    if (!isDsigElement(data, "X509Data")) continue;
    for (xmlNode* item = data->children; item != nullptr; item = item->next) {
      if (!isDsigElement(item, "X509Certificate")) continue;
      std::string der;
      if (!base64Decode(nodeText(item), &der) || der.empty()) return kBadFormat;
      const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
      X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
      ERR_clear_error();
      if (!certificate || cursor != reinterpret_cast<const unsigned char*>(der.data() + der.size())) return kBadFormat;
      certificates->push_back(std::move(certificate));
    }
  }
  if (certificates->empty()) return kCertNotFound;
  *signerIndex = endEntityIndex(*certificates);
  return {};
}

XmlVerifyOutcome verifyXmlSignature(xmlNode* signature, const XmlVerifyRequest& request) {
  ensureXmlSecurity();
  XmlVerifyOutcome outcome;
  // status is the overall result and signatureCode the result of the cryptographic check alone, so
  // chain, subject and key-usage failures keep signatureCode at kOk.
  auto fail = [&](Status status, int32_t signatureCode) {
    outcome.status = status;
    outcome.signatureCode = signatureCode;
    return std::move(outcome);
  };

  std::vector<X509Ptr> certificates;
  size_t signerIndex = 0;
  Status found = signatureCertificates(signature, &certificates, &signerIndex);
  if (!found.ok()) return fail(found, found.code);
  X509* signer = certificates[signerIndex].get();

  const SignatureMethod* method = methodOf(signature);
  if (method == nullptr) return fail(kNotSupported, kNotSupported);
  // The key comes from the embedded signer certificate, so a valid value shows only that this
  // certificate's key signed; trust comes from the chain check.
  PkeyPtr publicKey(X509_get_pubkey(signer));
  ERR_clear_error();
  // A key of another type cannot have made it.
  if (!publicKey || EVP_PKEY_get_base_id(publicKey.get()) != method->keyType) return fail(kBadSignature, kBadSignature);
  XmlKeyPtr key = keyAround(publicKey.get());
  if (!key) return fail(kNotSupported, kNotSupported);

  DsigContextPtr context = newContext(std::move(key));
  int processed = xmlSecDSigCtxVerify(context.get(), signature);
  ERR_clear_error();
  // A negative return means the signature could not be processed, kBadFormat; a processed
  // signature whose status is not Succeeded failed its digest or value check, kBadSignature.
  if (processed < 0) return fail(kBadFormat, kBadFormat);
  if (context->status != xmlSecDSigStatusSucceeded) return fail(kBadSignature, kBadSignature);
  // A copy, since the certificates' ownership moves into the stack below.
  outcome.signer.reset(X509_dup(signer));
  required(outcome.signer.get(), "X509_dup");
  outcome.digestName = std::string(digestName(method->digestNid));

  if (!(request.flags & kVerifySignatureOnly)) {
    CertificateStackPtr carried(required(sk_X509_new_null(), "sk_X509_new_null"));
    for (X509Ptr& certificate : certificates) {
      // Each certificate is released only after its push, so one that fails to push stays owned by
      // the vector.
      required(sk_X509_push(carried.get(), certificate.get()), "sk_X509_push");
      certificate.release();  // the stack owns it now
    }
    Status chain = checkSignerChain(outcome.signer.get(), carried.get(), request.time);
    if (!chain.ok()) return fail(chain, kOk);
  }
  X509* kept = outcome.signer.get();
  // The subject matches as a case-insensitive substring of the signer's subject text, e.g.
  // "example" matches "CN=Example User"; an empty request subject skips the check.
  if (!request.subject.empty() && !containsIgnoringCase(nameText(X509_get_subject_name(kept)), request.subject))
    return fail(kSubjectMismatch, kOk);
  // A keyUsage of 0 skips the check; any other value must satisfy hasKeyUsage.
  if (request.keyUsage != 0 && !hasKeyUsage(kept, request.keyUsage)) return fail(kKeyUsageMismatch, kOk);
  return outcome;
}

// Builds the newline-separated lines Subject, Issuer, SerialNumber, SigningTime and
// DigestAlgorithm, with signingTime and digestName inserted as given.
std::string xmlSignerInfo(X509* signer, const std::string& signingTime, const std::string& digestName) {
  return "Subject: " + nameText(X509_get_subject_name(signer)) +
         "\nIssuer: " + nameText(X509_get_issuer_name(signer)) + "\nSerialNumber: " + serialText(signer) +
         "\nSigningTime: " + signingTime + "\nDigestAlgorithm: " + digestName;
}

}  // namespace kestrel
