// The digest a page asks for through the HashAlgorithm property.
#pragma once

#include <openssl/evp.h>

#include <string_view>

namespace kestrel {

inline constexpr const char* kDefaultHashAlgorithm = "SHA256";

// "SHA256", "SHA384", "SHA512" (also written "SHA-256", ...), ignoring letter
// case; the empty text means the default, SHA-256. nullptr for anything else.
const EVP_MD* digestByName(std::string_view name);

// Short name of a digest as the component reports it ("SHA256"), from its NID.
std::string_view digestName(int nid);

}  // namespace kestrel
