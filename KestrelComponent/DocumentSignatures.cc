/*
 * Builds and reads the role signatures of a document. appendRoleSignature picks a free Id and
 * appends a signature template to the root with two references and a record of the role, its
 * number and the signing time. readRoleRecord and roleSignatures find those records again.
 * coversDocumentAndRecord checks that a signature's references reach both the whole document and
 * its record.
 */
#include "KestrelComponent/DocumentSignatures.h"

#include <xmlsec/templates.h>

#include <cstdio>
#include <cstring>

#include "KestrelComponent/XmlDocument.h"
#include "KestrelComponent/XmlSignature.h"

namespace kestrel {
namespace {

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* xml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// Indexed by role number minus one, so the order must follow DocumentRole: kRoleDrawer (1) is
// "drawer" and kRoleCancelDiscount (12) is "cancelDiscount".
const char* const kRoleNames[] = {"drawer",   "payingBank", "acceptanceBank", "guarantorBank",
                                  "visaBank", "withdrawalBank", "transfer",   "deposit",
                                  "transferBack", "cancel",  "discount",       "cancelDiscount"};

// The record's Id is derived from the signature Id, e.g. "drawer-2" gives "drawer-2-record", which
// the second reference points to.
std::string recordId(const std::string& signatureId) { return signatureId + "-record"; }

// The record: ds:Object/ds:SignatureProperties[@Id]/ds:SignatureProperty/kd:*.
xmlNode* recordProperty(xmlNode* signature, std::string* propertiesId) {
  xmlNode* object = childElement(signature, "Object", kDsigNamespace);
  xmlNode* properties = childElement(object, "SignatureProperties", kDsigNamespace);
  if (properties == nullptr) return nullptr;
  *propertiesId = attributeText(properties, "Id");
  return childElement(properties, "SignatureProperty", kDsigNamespace);
}

}  // namespace

bool isDocumentRole(int32_t type) { return type >= kRoleDrawer && type <= kRoleCancelDiscount; }

// Any number outside 1..12 gives the empty text rather than reading past the table.
const char* roleName(int32_t type) { return isDocumentRole(type) ? kRoleNames[type - 1] : ""; }

std::string utcText(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  // The 19 characters of the format fit the 32-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

Status appendRoleSignature(xmlDoc* doc, int32_t role, EVP_PKEY* key, const EVP_MD* digest,
                           const std::string& signingTime, xmlNode** signature) {
  size_t sameRole = 0;
  for (const RoleSignature& existing : roleSignatures(doc))
    if (existing.role == role) ++sameRole;
  std::string id;
  // Counting starts past the role's existing signatures and moves on while the Id or its record Id
  // is taken: with two drawer signatures present it tries "drawer-3", then "drawer-4".
  for (size_t n = sameRole + 1;; ++n) {
    id = std::string(roleName(role)) + "-" + std::to_string(n);
    if (elementById(doc, id) == nullptr && elementById(doc, recordId(id)) == nullptr) break;
  }

  xmlNode* made = nullptr;
  Status status = newSignatureTemplate(doc, key, digest, id, &made);
  if (!status.ok()) return status;
  xmlAddChild(xmlDocGetRootElement(doc), made);
  // This signature and every one after it: those are not part of what it signs.
  std::string self = "//ds:Signature[@Id='" + id + "']";
  addSignatureReference(made, digest, "", Exclusion::kSubtract, self + " | " + self + "/following::ds:Signature");
  addSignatureReference(made, digest, "#" + recordId(id), Exclusion::kNone);

  xmlNode* object = required(xmlSecTmplSignatureAddObject(made, nullptr, nullptr, nullptr), "Object");
  xmlNs* ds = object->ns;
  xmlNode* properties = required(xmlNewChild(object, ds, xml("SignatureProperties"), nullptr), "properties");
  xmlSetProp(properties, xml("Id"), xml(recordId(id)));
  xmlNode* property = required(xmlNewChild(properties, ds, xml("SignatureProperty"), nullptr), "property");
  xmlSetProp(property, xml("Target"), xml("#" + id));
  xmlNs* ours = required(xmlNewNs(property, xml(kDocumentNamespace), xml("kd")), "namespace");
  xmlNewTextChild(property, ours, xml("Role"), xml(roleName(role)));
  xmlNewTextChild(property, ours, xml("DrawerType"), xml(std::to_string(role)));
  xmlNewTextChild(property, ours, xml("SigningTime"), xml(signingTime));
  // Runs only once the Id attributes of the signature and its record have both been set.
  if (!registerIds(doc, made)) return kBadFormat;
  *signature = made;
  return {};
}

bool readRoleRecord(xmlNode* signature, RoleSignature* record) {
  std::string propertiesId;
  xmlNode* property = recordProperty(signature, &propertiesId);
  xmlNode* type = childElement(property, "DrawerType", kDocumentNamespace);
  if (type == nullptr) return false;
  std::string text = nodeText(type);
  int32_t role = 0;
  for (char c : text) {
    // Only decimal digits are accepted; stopping above 100 before the next multiplication keeps
    // the value far from overflow. The empty text gives 0, which is not a role, and leading zeros
    // pass: "007" reads as 7.
    if (c < '0' || c > '9' || role > 100) return false;
    role = role * 10 + (c - '0');
  }
  if (!isDocumentRole(role)) return false;
  record->node = signature;
  record->role = role;
  record->signingTime = nodeText(childElement(property, "SigningTime", kDocumentNamespace));
  return true;
}

std::vector<RoleSignature> roleSignatures(xmlDoc* doc) {
  std::vector<RoleSignature> found;
  xmlNode* root = xmlDocGetRootElement(doc);
  for (xmlNode* child = root ? root->children : nullptr; child != nullptr; child = child->next) {
    RoleSignature record;
    // Only direct children of the root count, named Signature in the XML-DSig namespace and
    // carrying a readable role record; nested signatures are not returned.
    if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, xml("Signature")) && child->ns != nullptr &&
        xmlStrEqual(child->ns->href, xml(kDsigNamespace)) && readRoleRecord(child, &record))
      found.push_back(record);
  }
  return found;
}

bool coversDocumentAndRecord(xmlNode* signature) {
  std::string propertiesId;
  // Without a non-empty record Id there is no "#Id" for a reference to match, so the answer is
  // false.
  if (recordProperty(signature, &propertiesId) == nullptr || propertiesId.empty()) return false;
  bool document = false, record = false;
  xmlNode* signedInfo = childElement(signature, "SignedInfo", kDsigNamespace);
  for (xmlNode* reference = signedInfo ? signedInfo->children : nullptr; reference != nullptr;
       reference = reference->next) {
    if (reference->type != XML_ELEMENT_NODE || !xmlStrEqual(reference->name, xml("Reference"))) continue;
    // References without a URI attribute are skipped. URI "" marks the whole document and
    // "#<record Id>" the record, and both are needed for true.
    xmlChar* uri = xmlGetNoNsProp(reference, xml("URI"));
    if (uri == nullptr) continue;
    std::string value(reinterpret_cast<const char*>(uri));
    xmlFree(uri);
    if (value.empty()) document = true;
    if (value == "#" + propertiesId) record = true;
  }
  return document && record;
}

}  // namespace kestrel
