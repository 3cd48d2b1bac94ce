#include "KestrelComponent/CmsSign.h"

#include <openssl/cms.h>
#include <openssl/err.h>

#include <climits>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/OpenSslHandles.h"

namespace kestrel {

Status cmsSign(std::string_view data, const Identity& identity, const EVP_MD* digest, int32_t flags,
               std::string* base64) {
  base64->clear();
  if (!identity.certificate || !identity.key) return kCertNotFound;
  if (data.size() > INT_MAX) return kInvalidParameter;
  const unsigned int detached = (flags & kSignDetached) ? CMS_DETACHED : 0;

  // Built in steps so the digest is ours: CMS_sign would pick its default and,
  // with it, the SHA-1 signing-certificate attribute instead of version 2.
  CmsPtr cms(required(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_BINARY | detached),
                      "CMS_sign"));
  if (!CMS_add1_signer(cms.get(), identity.certificate.get(), identity.key.get(), digest,
                       CMS_BINARY | CMS_CADES)) {
    // The key does not fit the certificate or cannot sign with this digest.
    ERR_clear_error();
    return kSignFailed;
  }
  if (!(flags & kSignSignerOnly)) {
    // A certificate already present (the signer's, or a repeat in the chain) is refused; skip it.
    for (const X509Ptr& certificate : identity.chain)
      if (!CMS_add1_cert(cms.get(), certificate.get())) ERR_clear_error();
  }

  BioPtr in(required(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())), "BIO_new_mem_buf"));
  if (!CMS_final(cms.get(), in.get(), nullptr, CMS_BINARY | detached)) {
    // The signature itself is made here: a token may refuse it.
    ERR_clear_error();
    return kSignFailed;
  }
  BioPtr out(required(BIO_new(BIO_s_mem()), "BIO_new"));
  required(i2d_CMS_bio(out.get(), cms.get()), "i2d_CMS_bio");
  *base64 = base64Encode(bioBytes(out.get()));
  return {};
}

}  // namespace kestrel
