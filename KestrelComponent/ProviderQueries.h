// What a page may ask of the providers besides signing: their names, the card
// readers, the certificate that a selection finds, its provider, and removal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"

namespace kestrel {

// enumProviders: the provider name at index (0 = the software store, then the
// tokens in slot order). kProviderNotFound past the end or for a negative index.
Status providerNameAt(Providers& providers, int32_t index, std::string* name);

// ListReaders: reader names; kNoReaders (with an empty list) when there are none.
Status cardReaders(Providers& providers, std::vector<std::string>* readers);

// CAPI_XGetUserCertificate: Base64 DER of the best match. kCertNotFound when none.
Status selectedCertificate(Providers& providers, const Selection& selection, std::string* base64);

// CAPIUsrCertGetProvName: provider name of the best match. kCertNotFound when none.
Status selectedProvider(Providers& providers, const Selection& selection, std::string* provider);

// CAPIDeleteUsrCert: removes every match. An empty subject is refused with
// kInvalidParameter, so a page cannot empty a store by leaving it out.
Status deleteSelected(Providers& providers, const Selection& selection);

}  // namespace kestrel
