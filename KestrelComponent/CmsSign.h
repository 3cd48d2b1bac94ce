// CMS SignedData over the page's bytes: DER, handed out as one-line Base64.
// The signer info carries the ESS signing-certificate-v2 attribute (CAdES),
// the signing time and the content digest, with the digest the HashAlgorithm
// property names.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"

namespace kestrel {

// iFlags bits of CAPISign / CAPISignEx / CAPISignUpdate.
inline constexpr int32_t kSignDetached = 0x1;         // content left out of the SignedData
inline constexpr int32_t kSignSignerOnly = 0x2;       // only the signer's certificate, no chain

// Signs data with identity. kSignFailed when the key refuses to sign.
Status cmsSign(std::string_view data, const Identity& identity, const EVP_MD* digest, int32_t flags,
               std::string* base64);

}  // namespace kestrel
