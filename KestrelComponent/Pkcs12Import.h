// CAPIImportPKCS12: a PKCS#12 file the page names, copied into the software
// store after its password is checked.
#pragma once

#include <cstddef>
#include <string>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"

namespace kestrel {

inline constexpr size_t kMaxPkcs12FileBytes = 1024 * 1024;

// Reads folder + "/" + fileName (a regular file of at most 1 MiB, not through
// a link). kInvalidParameter for an empty folder or name, kFileError when the
// file cannot be read that way, else the store's answer (kWrongPin,
// kBadFormat, kAlreadyExists, ...).
Status importPkcs12File(Providers& providers, const std::string& folder, const std::string& fileName,
                        const std::string& password);

}  // namespace kestrel
