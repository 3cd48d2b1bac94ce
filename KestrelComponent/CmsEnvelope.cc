/*
 * Seals data into a CMS envelope for one certificate and opens an envelope with an identity.
 * Sealing starts a partial EnvelopedData, adds the recipient with its key parameters left open,
 * sets the padding or KDF digests on that recipient's key context, then feeds the data through
 * CMS_final and Base64-encodes the DER. Opening parses exactly one envelope block, checks that the
 * identity's certificate is a listed recipient, decrypts into a secure-memory BIO and copies the
 * plaintext into a SecretText.
 */
#include "KestrelComponent/CmsEnvelope.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <climits>
#include <vector>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/DerText.h"
#include "KestrelComponent/OpenSslHandles.h"

namespace kestrel {
namespace {

CmsPtr parseEnvelope(std::string_view text) {
  std::vector<DerBlock> blocks;
  // Exactly one DER block is accepted, used to its last byte and of one of the two envelope
  // content types; anything else gives nullptr.
  if (!derBlocks(text, &blocks) || blocks.size() != 1) return nullptr;
  const std::string& der = blocks.front().der;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  if (!cms || p != reinterpret_cast<const unsigned char*>(der.data() + der.size())) return nullptr;
  int type = OBJ_obj2nid(CMS_get0_type(cms.get()));
  if (type != NID_pkcs7_enveloped && type != NID_id_smime_ct_authEnvelopedData) return nullptr;
  return cms;
}

// Key transport / agreement parameters of the recipient: the library's
// defaults are PKCS#1 v1.5 and a SHA-1 KDF.
Status setRecipientParameters(CMS_RecipientInfo* info, int keyType, int32_t flags) {
  // sealEnvelope passes only RSA or EC keys, so the non-RSA branch below is the EC one;
  // CMS_KEY_PARAM there keeps this context available for these settings.
  EVP_PKEY_CTX* context = CMS_RecipientInfo_get0_pkey_ctx(info);
  if (context == nullptr) throw ComponentFailure("CMS_RecipientInfo_get0_pkey_ctx");
  if (keyType == EVP_PKEY_RSA) {
    if (flags & kEnvelopeRsaPkcs1) return {};
    required(EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING), "rsa padding");
    required(EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha256()), "oaep digest");
    required(EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256()), "mgf1 digest");
    return {};
  }
  required(EVP_PKEY_CTX_set_ecdh_kdf_md(context, EVP_sha256()), "ecdh kdf digest");
  return {};
}

// True when some RecipientInfo names certificate (issuer and serial or key id).
bool isRecipient(CMS_ContentInfo* cms, X509* certificate) {
  STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms);
  for (int i = 0; i < sk_CMS_RecipientInfo_num(infos); ++i) {
    CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(infos, i);
    int type = CMS_RecipientInfo_type(info);
    // Both compare functions return 0 on a match; recipient kinds other than key transport and key
    // agreement never match.
    if (type == CMS_RECIPINFO_TRANS && CMS_RecipientInfo_ktri_cert_cmp(info, certificate) == 0) return true;
    if (type == CMS_RECIPINFO_AGREE) {
      STACK_OF(CMS_RecipientEncryptedKey)* keys = CMS_RecipientInfo_kari_get0_reks(info);
      for (int k = 0; k < sk_CMS_RecipientEncryptedKey_num(keys); ++k)
        if (CMS_RecipientEncryptedKey_cert_cmp(sk_CMS_RecipientEncryptedKey_value(keys, k), certificate) == 0)
          return true;
    }
  }
  return false;
}

}  // namespace

Status sealEnvelope(X509* recipient, std::string_view data, int32_t flags, std::string* base64) {
  EVP_PKEY* key = X509_get0_pubkey(recipient);
  // X509_get0_pubkey gives null when the key cannot be read, and that case counts as unsupported.
  int keyType = key ? EVP_PKEY_get_base_id(key) : EVP_PKEY_NONE;
  if (keyType != EVP_PKEY_RSA && keyType != EVP_PKEY_EC) return kNotSupported;
  // BIO_new_mem_buf takes an int length, so larger data could not be passed to it.
  if (data.size() > INT_MAX) return kInvalidParameter;

  const EVP_CIPHER* cipher = (flags & kEnvelopeGcm) ? EVP_aes_256_gcm() : EVP_aes_256_cbc();
  // CMS_PARTIAL leaves the structure open, so a recipient and its parameters can be added before
  // CMS_final encrypts.
  CmsPtr cms(CMS_encrypt(nullptr, nullptr, cipher, CMS_BINARY | CMS_PARTIAL));
  if (!cms) throw ComponentFailure("CMS_encrypt");
  CMS_RecipientInfo* info = CMS_add1_recipient_cert(cms.get(), recipient, CMS_KEY_PARAM);
  if (info == nullptr) {
    ERR_clear_error();
    return kNotSupported;
  }
  Status status = setRecipientParameters(info, keyType, flags);
  if (!status.ok()) return status;
  BioPtr in(required(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())), "BIO_new_mem_buf"));
  required(CMS_final(cms.get(), in.get(), nullptr, CMS_BINARY), "CMS_final");
  BioPtr out(required(BIO_new(BIO_s_mem()), "BIO_new"));
  required(i2d_CMS_bio(out.get(), cms.get()), "i2d_CMS_bio");
  *base64 = base64Encode(bioBytes(out.get()));
  return {};
}

Status openEnvelope(std::string_view text, const Identity* identity, SecretText* plain) {
  plain->wipe();
  CmsPtr cms = parseEnvelope(text);
  if (!cms) {
    ERR_clear_error();
    return kBadFormat;
  }
  // Checking the recipients first tells a wrong identity (kCertNotFound) apart from an altered
  // envelope, which fails in CMS_decrypt (kBadFormat).
  if (identity == nullptr || !isRecipient(cms.get(), identity->certificate.get())) return kCertNotFound;
  // A secure-memory BIO clears what it reallocates and frees.
  BioPtr out(required(BIO_new(BIO_s_secmem()), "BIO_new"));
  bool opened = CMS_decrypt(cms.get(), identity->key.get(), identity->certificate.get(), nullptr, out.get(),
                            CMS_BINARY) == 1;
  ERR_clear_error();
  // The memory BIO holds plaintext: copy it into the wiped text, then
  // overwrite the BIO's buffer before it is freed.
  BUF_MEM* buffer = nullptr;
  BIO_get_mem_ptr(out.get(), &buffer);
  if (opened && buffer != nullptr) {
    // Reserving first lets assign write into a single allocation, so no growth leaves a partial
    // copy in freed memory.
    plain->value().reserve(buffer->length);
    plain->value().assign(buffer->data, buffer->length);
  }
  // The buffer is cleared up to its full capacity even when decryption failed, because partial
  // output may already be in it.
  if (buffer != nullptr) OPENSSL_cleanse(buffer->data, buffer->max);
  if (!opened) {
    plain->wipe();
    return kBadFormat;
  }
  return {};
}

}  // namespace kestrel
