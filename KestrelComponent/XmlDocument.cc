/*
 * Starts libxml2 and xmlsec once per process, then parses page XML with network access off and
 * entity references refused, registering Id-like attributes so elementById and signature
 * references can find elements. parseXml calls ensureXmlSecurity first, rejects entity references
 * anywhere in the tree, attribute values included, and registers IDs before it hands the document
 * over; on any failure the out pointer stays empty. The remaining helpers read children, text and
 * attributes, or serialise back to UTF-8. Each copies the libxml2 string into a std::string and
 * frees the original.
 */
#include "KestrelComponent/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/valid.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmlsec.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace kestrel {
namespace {

// The registry is filled by xmlSecInit: when it already knows rsa-sha256,
// another copy of this component (sharing the process's xmlsec) set it up.
bool xmlSecurityRunning() {
  xmlSecPtrListPtr transforms = xmlSecTransformIdsGet();
  // The list's own id is checked before searching, so a registry that is unfilled or of another
  // kind counts as not running.
  return transforms != nullptr && transforms->id == xmlSecTransformIdListId &&
         xmlSecTransformIdListFindByHref(transforms, xmlSecHrefRsaSha256, xmlSecTransformUsageAny) !=
             xmlSecTransformIdUnknown;
}

// Only attributes without a namespace count, and the three spellings are compared
// case-sensitively, so "iD" is not treated as an ID.
bool isIdAttribute(const xmlAttr* attribute) {
  if (attribute->ns != nullptr) return false;
  const char* name = reinterpret_cast<const char*>(attribute->name);
  return std::strcmp(name, "Id") == 0 || std::strcmp(name, "ID") == 0 || std::strcmp(name, "id") == 0;
}

// Entity references would have to be substituted to canonicalise the text.
bool hasEntityReference(const xmlNode* node) {
  // Walks siblings in a loop and children and attribute values by recursion, so an entity
  // reference inside an attribute's text is caught too.
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_ENTITY_REF_NODE) return true;
    if (node->type == XML_ELEMENT_NODE) {
      for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next)
        if (hasEntityReference(attribute->children)) return true;
      if (hasEntityReference(node->children)) return true;
    }
  }
  return false;
}

}  // namespace

// call_once runs the set-up exactly once, even when first calls race; started keeps the result, so
// after a failure every later call throws again instead of retrying.
void ensureXmlSecurity() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    xmlInitParser();
    // Errors are reported through our codes; nothing goes to the host's stderr.
    xmlSecErrorsDefaultCallbackEnableOutput(0);
    // When another copy already filled the registry, xmlSecInit is not called again and the shared
    // state is used as it stands.
    if (xmlSecurityRunning()) {
      started = true;
      return;
    }
    // && runs each step only after the previous one succeeded; a failure part-way leaves the
    // earlier steps done and started false.
    started = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecOpenSSLAppInit(nullptr) >= 0 &&
              xmlSecOpenSSLInit() >= 0;
  });
  if (!started) throw ComponentFailure("xmlsec initialisation");
}

// Registers an element's own attributes before recursing into its children; the flag 1 asks for
// the attribute text with entities resolved, though parseXml has already refused them.
bool registerIds(xmlDoc* doc, xmlNode* node) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
      if (!isIdAttribute(attribute)) continue;
      xmlChar* value = xmlNodeListGetString(doc, attribute->children, 1);
      // An attribute whose text cannot be read is skipped, not treated as an error.
      if (value == nullptr) continue;
      xmlAttr* taken = xmlGetID(doc, value);
      // A value already registered to this same attribute is accepted, so a second pass over the
      // same tree succeeds; a value owned by another attribute fails, e.g. two elements both with
      // Id="a".
      bool ok = taken == attribute || (taken == nullptr && xmlAddID(nullptr, doc, value, attribute) != nullptr);
      xmlFree(value);
      if (!ok) return false;
    }
    if (!registerIds(doc, node->children)) return false;
  }
  return true;
}

Status parseXml(std::string_view text, XmlDocPtr* doc) {
  ensureXmlSecurity();
  doc->reset();
  // The INT_MAX test guards the int length xmlReadMemory takes; it adds nothing while kMaxXmlBytes
  // stays below INT_MAX.
  if (text.empty() || text.size() > kMaxXmlBytes || text.size() > INT_MAX) return kBadFormat;
  // No XML_PARSE_NOENT or XML_PARSE_DTDLOAD: external entities and DTDs stay unread.
  XmlDocPtr parsed(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!parsed) return kBadFormat;
  xmlNode* root = xmlDocGetRootElement(parsed.get());
  // Entity references are searched from the document's top-level children, so nodes beside the
  // root element are checked as well.
  if (root == nullptr || hasEntityReference(parsed->children) || !registerIds(parsed.get(), root))
    return kBadFormat;
  *doc = std::move(parsed);
  return {};
}

// Uses the registry that registerIds filled; the attribute's parent is the element that carries
// it.
xmlNode* elementById(xmlDoc* doc, const std::string& value) {
  xmlAttr* attribute = xmlGetID(doc, reinterpret_cast<const xmlChar*>(value.c_str()));
  return attribute != nullptr ? attribute->parent : nullptr;
}

std::string serialiseXml(xmlDoc* doc) {
  xmlChar* bytes = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &bytes, &size, "UTF-8");
  // A null buffer after dumping is reported as std::bad_alloc.
  if (bytes == nullptr) throw std::bad_alloc();
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  xmlFree(bytes);
  return text;
}

// Both the local name and the namespace URI must match, so a same-named element with no namespace
// is skipped; a null node gives null, so lookups can be chained.
xmlNode* childElement(xmlNode* node, const char* name, const char* ns) {
  if (node == nullptr) return nullptr;
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(child->name), name) == 0 &&
        child->ns != nullptr && std::strcmp(reinterpret_cast<const char*>(child->ns->href), ns) == 0)
      return child;
  }
  return nullptr;
}

// A null result becomes an empty string, so missing and empty content look the same to callers.
std::string nodeText(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

// xmlGetNoNsProp ignores namespaced attributes; an absent attribute and an empty one both give an
// empty string.
std::string attributeText(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

}  // namespace kestrel
