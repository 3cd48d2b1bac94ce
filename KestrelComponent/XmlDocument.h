// XML documents pages send: parsed as untrusted input (no network, no DTD
// loading, no entity substitution, a size cap), with their Id attributes
// registered so signature references find them, and written back as UTF-8.
// Also the one-time set-up of the XML security library the signatures use.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"

namespace kestrel {

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// Largest document accepted, in UTF-8 bytes.
inline constexpr size_t kMaxXmlBytes = 16 * 1024 * 1024;

// Initialises libxml2 and xmlsec with its OpenSSL backend once per process
// (another loaded copy may have done it already). Never shut down: other
// copies and the host share the libraries. Throws ComponentFailure when the
// library cannot start.
void ensureXmlSecurity();

// Parses text (UTF-8; an encoding named in its declaration is overridden:
// the text is Unicode already). kBadFormat when it is not well-formed, has no
// root element, is larger than kMaxXmlBytes, uses entity references (they
// would need substitution, which could read files), or gives two elements the
// same Id. Attributes named Id, ID or id (no namespace) are registered as IDs.
Status parseXml(std::string_view text, XmlDocPtr* doc);

// Registers the Id-like attributes of node and its descendants; false when a
// value is already taken by another element.
bool registerIds(xmlDoc* doc, xmlNode* node);

// The element whose registered Id is value, or null.
xmlNode* elementById(xmlDoc* doc, const std::string& value);

// The document as UTF-8 text with an XML declaration.
std::string serialiseXml(xmlDoc* doc);

// First element child of node named name in namespace ns, or null.
xmlNode* childElement(xmlNode* node, const char* name, const char* ns);

// Text content of node.
std::string nodeText(const xmlNode* node);

// Value of the attribute name (no namespace) of node; empty when absent.
std::string attributeText(const xmlNode* node, const char* name);

}  // namespace kestrel
