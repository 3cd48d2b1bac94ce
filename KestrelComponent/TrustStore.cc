#include "KestrelComponent/TrustStore.h"

#include <openssl/err.h>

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

}  // namespace kestrel
