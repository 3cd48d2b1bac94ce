/*
 * Each function answers from one call to Providers, takes the first entry from find as the best
 * match, and turns an empty or out-of-range answer into an error code of its own.
 */
#include "KestrelComponent/ProviderQueries.h"

#include "KestrelComponent/CertificateText.h"

namespace kestrel {

Status providerNameAt(Providers& providers, int32_t index, std::string* name) {
  name->clear();
  std::vector<std::string> names = providers.providerNames();
  // For example, index 2 with names {store, tokenA} fails because 2 >= 2.
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return kProviderNotFound;
  *name = names[static_cast<size_t>(index)];
  return {};
}

Status cardReaders(Providers& providers, std::vector<std::string>* readers) {
  ErrorCode error = kOk;
  *readers = providers.readerNames(&error);
  // A failing readerNames leaves no partial list, and success with no readers becomes kNoReaders.
  if (error != kOk) readers->clear();
  else if (readers->empty()) error = kNoReaders;
  return error;
}

Status selectedCertificate(Providers& providers, const Selection& selection, std::string* base64) {
  base64->clear();
  std::vector<CertificateEntry> found = providers.find(selection);
  // An entry without a certificate counts as not found.
  if (found.empty() || !found.front().certificate) return kCertNotFound;
  *base64 = certificateBase64(found.front().certificate.get());
  return {};
}

Status selectedProvider(Providers& providers, const Selection& selection, std::string* provider) {
  provider->clear();
  std::vector<CertificateEntry> found = providers.find(selection);
  if (found.empty()) return kCertNotFound;
  *provider = found.front().provider;
  return {};
}

Status deleteSelected(Providers& providers, const Selection& selection) {
  // The check applies to the subject only; the other fields of selection may be empty.
  if (selection.subject.empty()) return kInvalidParameter;
  return providers.remove(selection);
}

}  // namespace kestrel
