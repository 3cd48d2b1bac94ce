/*
 * Makes bare signatures over data with an identity's RSA or EC key and keeps the state the raw
 * signing calls need between them. rawSignatureDigest turns the caller's hash algorithm number, or
 * the property text, into an OpenSSL digest. rawSign runs a one-shot EVP digest-sign, with
 * optional PSS padding for RSA and optional conversion of the ECDSA DER output to fixed-width
 * r||s. RawSigningSession keeps the identity that signed and the Base64 of the last signature, so
 * update can sign again with the same key.
 */
#include "KestrelComponent/RawSignature.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/HashAlgorithm.h"

namespace kestrel {
namespace {

struct MdContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};

// ECDSA-Sig-Value (DER) to r||s, each padded to the size of the group order.
Status plainEcdsa(EVP_PKEY* key, const std::string& der, std::string* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, EcdsaSigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  // For an EC key this is the size of the group order in bits. Example: P-256 gives 256, so size
  // is 32 and the output 64 bytes; P-521 gives (521 + 7) / 8 = 66, so the output is 132 bytes.
  int bits = EVP_PKEY_get_bits(key);
  if (!sig || bits <= 0) return kSignFailed;
  int size = (bits + 7) / 8;
  std::string plain(static_cast<size_t>(2 * size), '\0');
  unsigned char* bytes = reinterpret_cast<unsigned char*>(plain.data());
  // BN_bn2binpad returns -1 when a value does not fit in size bytes and otherwise pads with
  // leading zeros. The check turns an oversized r or s into kSignFailed.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), bytes, size) != size ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), bytes + size, size) != size)
    return kSignFailed;
  *out = std::move(plain);
  return {};
}

}  // namespace

Status rawSignatureDigest(int32_t hashAlgorithm, std::string_view property, const EVP_MD** digest) {
  *digest = nullptr;
  // *digest is set to null before the switch, so it is null on every path that fails. Case 0 only
  // fails when the property names no digest that digestByName knows.
  switch (hashAlgorithm) {
    case 0:
      *digest = digestByName(property);
      return *digest ? Status() : Status(kNotSupported);
    case 1:
    case 0x8004:
      return kNotSupported;  // SHA-1: collisions can be made
    case 2:
    case 0x800C:
      *digest = EVP_sha256();
      return {};
    case 3:
    case 0x800D:
      *digest = EVP_sha384();
      return {};
    case 4:
    case 0x800E:
      *digest = EVP_sha512();
      return {};
    default:
      return kInvalidParameter;
  }
}

Status rawSign(const Identity& identity, std::string_view data, const EVP_MD* digest, int32_t flags,
               std::string* signature) {
  // Cleared first, so a failure leaves an empty signature.
  signature->clear();
  EVP_PKEY* key = identity.key.get();
  if (key == nullptr) return kCertNotFound;
  // Only keys whose base id is plain RSA or EC go on. Any other type, an RSA-PSS key included,
  // gets kNotSupported.
  const bool rsa = EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
  const bool ec = EVP_PKEY_get_base_id(key) == EVP_PKEY_EC;
  if (!rsa && !ec) return kNotSupported;

  std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(required(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
  EVP_PKEY_CTX* keyContext = nullptr;
  // EVP_DigestSignInit hands back a key context that ctx owns. That context is where the PSS
  // parameters are set.
  bool ready = EVP_DigestSignInit(ctx.get(), &keyContext, digest, nullptr, key) == 1;
  // PSS uses a salt as long as the digest and MGF1 with the same digest. The PSS flag has no
  // effect on EC keys, and the plain flag has no effect on RSA keys.
  if (ready && rsa && (flags & kRawSignRsaPss)) {
    ready = EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_DIGEST) == 1 &&
            EVP_PKEY_CTX_set_rsa_mgf1_md(keyContext, digest) == 1;
  }
  size_t length = 0;
  std::string bytes;
  // The first call, without a buffer, reports the largest possible length. The second call writes
  // the signature and sets length to the real size, which resize then keeps. An ECDSA DER
  // signature can be shorter than the largest size.
  if (ready && EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                              data.size()) == 1) {
    bytes.assign(length, '\0');
    ready = EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(bytes.data()), &length,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    bytes.resize(length);
  } else {
    ready = false;
  }
  // Clears the error queue on success and failure alike.
  ERR_clear_error();
  if (!ready) return kSignFailed;
  if (ec && (flags & kRawSignEcdsaPlain)) return plainEcdsa(key, bytes, signature);
  *signature = std::move(bytes);
  return {};
}

Status RawSigningSession::sign(std::shared_ptr<Providers> providers, std::unique_ptr<Identity> identity,
                               std::string_view data, const EVP_MD* digest, int32_t flags) {
  // clear runs first, so a failed sign leaves neither the previous identity nor a signature.
  clear();
  std::string bytes;
  Status status = rawSign(*identity, data, digest, flags, &bytes);
  if (!status.ok()) return status;
  // The Providers is kept together with the identity because a token key stays valid only while
  // its Providers lives.
  providers_ = std::move(providers);
  identity_ = std::move(identity);
  signature_ = base64Encode(bytes);
  return {};
}

Status RawSigningSession::update(std::string_view data, const EVP_MD* digest, int32_t flags) {
  // The signature is emptied before anything else, but the identity stays even when this signing
  // fails.
  signature_.clear();
  if (!identity_) return kNoSignContext;
  std::string bytes;
  Status status = rawSign(*identity_, data, digest, flags, &bytes);
  if (status.ok()) signature_ = base64Encode(bytes);
  return status;
}

void RawSigningSession::clear() {
  signature_.clear();
  // The identity goes before the providers, so a token key is freed while its Providers still
  // exists.
  identity_.reset();
  providers_.reset();
}

}  // namespace kestrel
