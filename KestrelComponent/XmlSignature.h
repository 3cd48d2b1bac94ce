// XML signatures (XML-DSig) over parsed documents with xmlsec's OpenSSL
// backend: templates, signing with an identity from any provider, reading
// the signer's certificate from KeyInfo and verification against the trust
// anchors with the same rules as CMS verification.
#pragma once

#include <libxml/tree.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"

namespace kestrel {

inline constexpr const char* kDsigNamespace = "http://www.w3.org/2000/09/xmldsig#";

// A new, unattached ds:Signature template for key and digest: exclusive
// canonicalisation, RSA or ECDSA with digest, KeyInfo/X509Data with an
// X509Certificate to fill; Id attribute id unless empty. kNotSupported for
// another key type or digest.
Status newSignatureTemplate(xmlDoc* doc, EVP_PKEY* key, const EVP_MD* digest, const std::string& id,
                            xmlNode** signature);

// How a reference leaves out signatures: the enveloped-signature transform
// (the signature itself), an XPath Filter 2.0 subtract of what an expression
// selects, or nothing (for content inside the signature itself).
enum class Exclusion { kEnveloped, kSubtract, kNone };

// Adds a Reference to uri ("" = the whole document, "#x" = the element with
// Id x) with digest. Its transforms: the exclusion (for kSubtract, of what
// subtractXPath selects, prefix "ds" bound to the signature namespace), then
// exclusive canonicalisation.
void addSignatureReference(xmlNode* signature, const EVP_MD* digest, const std::string& uri,
                           Exclusion exclusion = Exclusion::kEnveloped,
                           const std::string& subtractXPath = std::string());

// Makes sure a template has KeyInfo/X509Data/X509Certificate for the signer's
// certificate, keeping what the template already has.
void addCertificateSlot(xmlNode* signature);

// Fills the template signature (attached to its document): digests, the
// signature value and the signer's certificate (with the chain that came with
// the identity when withChain). Works for token keys too. kNotSupported when
// the template's method does not suit the key or uses SHA-1, kBadFormat when the template
// cannot be processed, kSignFailed when the key refuses.
Status signXml(xmlNode* signature, const Identity& identity, bool withChain);

// Every ds:Signature element under node, in document order.
std::vector<xmlNode*> findSignatures(xmlNode* node);

// The certificates in the signature's KeyInfo (X509Data/X509Certificate) and
// which of them signed (the end-entity one). kCertNotFound when there is
// none, kBadFormat when one does not decode.
Status signatureCertificates(xmlNode* signature, std::vector<X509Ptr>* certificates, size_t* signerIndex);

struct XmlVerifyRequest {
  std::string subject;   // the signer's subject must contain it (ignoring case) when not empty
  int32_t flags = 0;     // kVerifySignatureOnly: no chain or validity check
  int32_t keyUsage = 0;  // X.509 key usage bits the signer must have
  int64_t time = 0;      // Unix seconds for the validity check; 0 = now
};

struct XmlVerifyOutcome {
  Status status;
  int32_t signatureCode = kOk;  // the signature check alone
  X509Ptr signer;               // kept when the signature matched
  std::string digestName;       // of the signature method ("SHA256"), when it matched
};

// Checks one signature in order: signer certificate (kCertNotFound,
// kBadFormat), the signature value and every reference (kBadSignature;
// kBadFormat when it cannot be processed), the chain (kUntrustedSigner,
// kCertExpired), subject (kSubjectMismatch), key usage (kKeyUsageMismatch).
// Only same-document references and a fixed set of transforms are allowed.
XmlVerifyOutcome verifyXmlSignature(xmlNode* signature, const XmlVerifyRequest& request);

// The five lines GetVerifyRtnSignerInfo gives, as for CMS signatures.
std::string xmlSignerInfo(X509* signer, const std::string& signingTime, const std::string& digestName);

}  // namespace kestrel
