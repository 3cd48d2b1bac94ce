/*
 * Makes CMS signatures through cmsSign and keeps the identity of the last sign that succeeded, so
 * update can sign again without opening a key.
 */
#include "KestrelComponent/SigningSession.h"

#include "KestrelComponent/CmsSign.h"

namespace kestrel {

Status SigningSession::sign(std::unique_ptr<Identity> identity, std::string_view data, const EVP_MD* digest,
                            int32_t flags, std::string* base64) {
  // Clearing first means a failed sign leaves no identity kept from an earlier sign.
  clear();
  base64->clear();
  Status status = cmsSign(data, *identity, digest, flags, base64);
  if (status.ok()) identity_ = std::move(identity);
  return status;
}

Status SigningSession::update(std::string_view data, const EVP_MD* digest, int32_t flags, std::string* base64) {
  base64->clear();
  if (!identity_) return kNoSignContext;
  // The kept identity stays whatever cmsSign returns.
  return cmsSign(data, *identity_, digest, flags, base64);
}

}  // namespace kestrel
