// The signing identity an object keeps between CAPISign and CAPISignUpdate:
// opened once with the page's PIN, then used for every update without asking
// again. It is dropped when a new CAPISign starts and when the object dies.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"

namespace kestrel {

class SigningSession {
 public:
  // Signs data with identity (opened by the caller) and keeps the identity
  // when the signature was made.
  Status sign(std::unique_ptr<Identity> identity, std::string_view data, const EVP_MD* digest, int32_t flags,
              std::string* base64);
  // Signs data with the kept identity; kNoSignContext without one.
  Status update(std::string_view data, const EVP_MD* digest, int32_t flags, std::string* base64);
  // Forgets the identity (its key is freed; token keys stay valid only while
  // their Providers lives, so clear before releasing it).
  void clear() { identity_.reset(); }
  bool active() const { return identity_ != nullptr; }
  // The kept identity, or null (CAPIDecrypt opens envelopes with it).
  const Identity* identity() const { return identity_.get(); }

 private:
  std::unique_ptr<Identity> identity_;
};

}  // namespace kestrel
