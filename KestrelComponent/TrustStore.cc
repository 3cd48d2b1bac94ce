#include "KestrelComponent/TrustStore.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "KestrelComponent/ErrorState.h"
#include "platform/folders.h"

namespace kestrel {
namespace {

bool isAnchorFileName(const std::string& name) {
  auto endsWith = [&](const char* suffix) {
    std::string s(suffix);
    return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  return endsWith(".crt") || endsWith(".pem");
}

}  // namespace

StorePtr loadTrustAnchors() {
  StorePtr store(required(X509_STORE_new(), "X509_STORE_new"));
  // In a sandbox only its own trust folder counts, so tests decide what is trusted.
  if (!platform::sandboxRoot()) X509_STORE_set_default_paths(store.get());

  std::error_code error;
  std::vector<std::string> files;
  // A missing or unreadable folder simply adds nothing.
  for (std::filesystem::directory_iterator it(platform::trustAnchorDirectory(), error), end; !error && it != end;
       it.increment(error)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && isAnchorFileName(it->path().filename().string()))
      files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) X509_STORE_load_file(store.get(), file.c_str());
  ERR_clear_error();
  return store;
}

Status checkSignerChain(X509* signer, STACK_OF(X509) * carried, int64_t time) {
  StorePtr store = loadTrustAnchors();
  StoreContextPtr context(required(X509_STORE_CTX_new(), "X509_STORE_CTX_new"));
  required(X509_STORE_CTX_init(context.get(), store.get(), signer, carried), "X509_STORE_CTX_init");
  // Signing certificates often carry only the clientAuth extended usage.
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
  if (time != 0) X509_STORE_CTX_set_time(context.get(), 0, static_cast<time_t>(time));
  int verified = X509_verify_cert(context.get());
  ERR_clear_error();
  if (verified == 1) return {};
  int error = X509_STORE_CTX_get_error(context.get());
  // Validity of any certificate of the chain: it was not valid at the time asked.
  if (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID) return {kCertExpired, error};
  return {kUntrustedSigner, error};
}

bool hasKeyUsage(X509* certificate, int32_t wanted) {
  uint32_t usage = X509_get_key_usage(certificate);
  return (usage & static_cast<uint32_t>(wanted)) == static_cast<uint32_t>(wanted);
}

}  // namespace kestrel
