// The one-line name text of createPKCS10 ("CN=Alice,O=Example,C=TW") as an
// X509_NAME. The first field of the text is the most specific one, which is
// the last in DER order. Fields are separated by ","; a backslash takes the
// next character literally ("O=Smith\, Jones"); blanks around fields and
// around "=" are dropped. Field names are the OpenSSL short or long names
// (CN, O, OU, C, L, ST, emailAddress, serialNumber, ...) or dotted OIDs.
#pragma once

#include <string_view>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/OpenSslHandles.h"

namespace kestrel {

// kInvalidParameter for an empty text, a field without "=", an unknown field
// name or a value the field does not allow (such as a C that is not two letters).
Status parseDistinguishedName(std::string_view text, NamePtr* name);

}  // namespace kestrel
