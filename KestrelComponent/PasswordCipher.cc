/*
 * Encrypts and decrypts data under a password with AES in CBC or GCM mode, as base64 of a
 * self-describing text. The text holds a version byte, an algorithm byte, a big-endian iteration
 * count, a 16-byte salt, the IV, the ciphertext, and then either a GCM tag or an HMAC-SHA256 over
 * everything before it. Keys come from PBKDF2-HMAC-SHA256 over the salt; for CBC the derived bytes
 * split into a cipher key and an HMAC key. Decryption reads the iteration count back from the
 * text, so texts written with another kPasswordIterations still open if the count lies within the
 * accepted range.
 */
#include "KestrelComponent/PasswordCipher.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <memory>

#include "KestrelComponent/BinaryText.h"

namespace kestrel {
namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kSaltSize = 16;
// 1 + 1 + 4 + 16 = 22 bytes, with the IV starting right after them at offset 22.
constexpr size_t kHeaderSize = 1 + 1 + 4 + kSaltSize;
constexpr size_t kMacKeySize = 32;
constexpr size_t kMacSize = 32;
constexpr size_t kGcmTagSize = 16;
// Iterations a stored text may ask for: below this it is not ours; above it
// a crafted text could keep the call busy for minutes.
constexpr uint32_t kMinIterations = 1000;
constexpr uint32_t kMaxIterations = 10000000;

// The IV is 12 bytes for GCM and one AES block for CBC; the tag is the GCM tag or the HMAC-SHA256
// value. Together these decide where each part of a stored text begins.
struct Scheme {
  const EVP_CIPHER* cipher;
  bool gcm;
  size_t keySize;
  size_t ivSize() const { return gcm ? 12 : 16; }
  size_t tagSize() const { return gcm ? kGcmTagSize : kMacSize; }
};

// Any value outside the six listed returns false, which both callers turn into kInvalidParameter.
bool schemeFor(int32_t algorithm, Scheme* scheme) {
  switch (algorithm) {
    case kAes128Cbc: *scheme = {EVP_aes_128_cbc(), false, 16}; return true;
    case kAes192Cbc: *scheme = {EVP_aes_192_cbc(), false, 24}; return true;
    case kAes256Cbc: *scheme = {EVP_aes_256_cbc(), false, 32}; return true;
    case kAes128Gcm: *scheme = {EVP_aes_128_gcm(), true, 16}; return true;
    case kAes192Gcm: *scheme = {EVP_aes_192_gcm(), true, 24}; return true;
    case kAes256Gcm: *scheme = {EVP_aes_256_gcm(), true, 32}; return true;
    default: return false;
  }
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContextPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Cipher key followed, for CBC, by the HMAC key; wiped on release.
class DerivedKeys {
 public:
  // size_ is at most 32 + 32 = 64, which is why bytes_ holds 64: AES-128-CBC derives 16 + 32 = 48
  // bytes, while AES-256-GCM derives just 32.
  DerivedKeys(const Scheme& scheme, std::string_view password, const unsigned char* salt, uint32_t iterations)
      : cipherSize_(scheme.keySize), size_(scheme.keySize + (scheme.gcm ? 0 : kMacKeySize)) {
    // PBKDF2 takes an int length, so a longer password throws instead of being silently truncated.
    if (password.size() > INT_MAX) throw ComponentFailure("password size");
    required(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, kSaltSize,
                               static_cast<int>(iterations), EVP_sha256(), static_cast<int>(size_), bytes_.data()),
             "PKCS5_PBKDF2_HMAC");
  }
  ~DerivedKeys() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  DerivedKeys(const DerivedKeys&) = delete;
  DerivedKeys& operator=(const DerivedKeys&) = delete;

  const unsigned char* cipherKey() const { return bytes_.data(); }
  // Only CBC derives the 32 bytes this points to; GCM callers never ask for it.
  const unsigned char* macKey() const { return bytes_.data() + cipherSize_; }

 private:
  std::array<unsigned char, 64> bytes_{};
  size_t cipherSize_;
  size_t size_;
};

// Keyed with the second part of the derived bytes, so a different password or salt yields a
// different MAC.
std::string hmac(const DerivedKeys& keys, std::string_view bytes) {
  unsigned char mac[kMacSize];
  unsigned int length = 0;
  required(HMAC(EVP_sha256(), keys.macKey(), kMacKeySize, reinterpret_cast<const unsigned char*>(bytes.data()),
                bytes.size(), mac, &length),
           "HMAC");
  return std::string(reinterpret_cast<char*>(mac), length);
}

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

Status passwordEncrypt(int32_t algorithm, std::string_view password, std::string_view data, std::string* base64) {
  Scheme scheme;
  if (!schemeFor(algorithm, &scheme) || password.empty()) return kInvalidParameter;
  // Keeps data.size() plus up to one block of padding within the int lengths the EVP calls take.
  if (data.size() > INT_MAX - 64) return kInvalidParameter;

  std::string text;
  text.push_back(static_cast<char>(kVersion));
  text.push_back(static_cast<char>(algorithm));
  // Written big-endian; a count of 100000, for example, is stored as the bytes 00 01 86 A0.
  for (int shift = 24; shift >= 0; shift -= 8) text.push_back(static_cast<char>((kPasswordIterations >> shift) & 0xFF));
  // Salt and IV come from one random draw: 16 + 16 = 32 bytes for CBC and 16 + 12 = 28 for GCM.
  std::string random(kSaltSize + scheme.ivSize(), '\0');
  required(RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), static_cast<int>(random.size())), "RAND_bytes");
  text += random;
  // Offset 6 skips the version, algorithm and count bytes. The pointer is taken only after the
  // append, because appending may move text's buffer.
  const unsigned char* salt = bytesOf(text) + 6;
  DerivedKeys keys(scheme, password, salt, kPasswordIterations);

  CipherContextPtr context(required(EVP_CIPHER_CTX_new(), "EVP_CIPHER_CTX_new"));
  // The cipher is set first, without key or IV, so that for GCM the IV length can be set to 12
  // before the key and IV are supplied.
  required(EVP_EncryptInit_ex(context.get(), scheme.cipher, nullptr, nullptr, nullptr), "EVP_EncryptInit_ex");
  if (scheme.gcm)
    required(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(scheme.ivSize()), nullptr),
             "ivlen");
  required(EVP_EncryptInit_ex(context.get(), nullptr, nullptr, keys.cipherKey(), bytesOf(text) + kHeaderSize),
           "EVP_EncryptInit_ex");
  int length = 0;
  // GCM authenticates the header too, so no byte of the text can change.
  if (scheme.gcm)
    required(EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(text), static_cast<int>(text.size())),
             "EVP_EncryptUpdate aad");
  // One extra block is reserved for CBC padding. For 5 bytes of data, 21 are reserved; CBC writes
  // 16 and GCM writes 5, and the resize below trims to what was written.
  size_t start = text.size();
  text.resize(start + data.size() + 16);
  unsigned char* out = reinterpret_cast<unsigned char*>(text.data()) + start;
  required(EVP_EncryptUpdate(context.get(), out, &length, bytesOf(data), static_cast<int>(data.size())),
           "EVP_EncryptUpdate");
  int last = 0;
  required(EVP_EncryptFinal_ex(context.get(), out + length, &last), "EVP_EncryptFinal_ex");
  text.resize(start + static_cast<size_t>(length + last));
  if (scheme.gcm) {
    unsigned char tag[kGcmTagSize];
    required(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kGcmTagSize, tag), "get tag");
    text.append(reinterpret_cast<char*>(tag), kGcmTagSize);
  } else {
    // Encrypt-then-MAC: the HMAC covers header, IV and ciphertext, so a change to any byte fails
    // the check on decrypt.
    text += hmac(keys, text);
  }
  *base64 = base64Encode(text);
  return {};
}

Status passwordDecrypt(int32_t algorithm, std::string_view password, std::string_view base64, SecretText* plain) {
  plain->wipe();
  Scheme scheme;
  if (!schemeFor(algorithm, &scheme) || password.empty()) return kInvalidParameter;
  std::string text;
  if (!base64Decode(base64, &text)) return kBadFormat;
  // The smallest text accepted here is 22 + 16 + 32 = 70 bytes for CBC (the block check below then
  // rejects zero ciphertext) and 22 + 12 + 16 = 50 bytes for GCM, which may carry empty data.
  size_t fixed = kHeaderSize + scheme.ivSize() + scheme.tagSize();
  if (text.size() < fixed || text.size() - fixed > INT_MAX) return kBadFormat;
  const unsigned char* bytes = bytesOf(text);
  if (bytes[0] != kVersion || bytes[1] != static_cast<unsigned char>(algorithm)) return kBadFormat;
  // Read big-endian, mirroring how passwordEncrypt wrote it.
  uint32_t iterations = (uint32_t{bytes[2]} << 24) | (uint32_t{bytes[3]} << 16) | (uint32_t{bytes[4]} << 8) | bytes[5];
  if (iterations < kMinIterations || iterations > kMaxIterations) return kBadFormat;
  size_t cipherStart = kHeaderSize + scheme.ivSize();
  size_t cipherSize = text.size() - fixed;
  // CBC ciphertext is whole blocks, at least one (the padding).
  if (!scheme.gcm && (cipherSize == 0 || cipherSize % 16 != 0)) return kBadFormat;

  // Keys are derived from the stored, range-checked iteration count, and this is where the PBKDF2
  // cost is paid, before any check of the password.
  DerivedKeys keys(scheme, password, bytes + 6, iterations);
  std::string_view tag(text.data() + cipherStart + cipherSize, scheme.tagSize());
  if (!scheme.gcm) {
    // The MAC is compared in constant time before anything is decrypted, so a wrong password or an
    // altered text never reaches the padding check.
    std::string mac = hmac(keys, std::string_view(text.data(), cipherStart + cipherSize));
    if (CRYPTO_memcmp(mac.data(), tag.data(), kMacSize) != 0) return kWrongPin;
  }

  CipherContextPtr context(required(EVP_CIPHER_CTX_new(), "EVP_CIPHER_CTX_new"));
  required(EVP_DecryptInit_ex(context.get(), scheme.cipher, nullptr, nullptr, nullptr), "EVP_DecryptInit_ex");
  if (scheme.gcm)
    required(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(scheme.ivSize()), nullptr),
             "ivlen");
  required(EVP_DecryptInit_ex(context.get(), nullptr, nullptr, keys.cipherKey(), bytes + kHeaderSize),
           "EVP_DecryptInit_ex");
  int length = 0;
  if (scheme.gcm) {
    // The same associated data as in encryption: header plus IV, which was all of text when
    // passwordEncrypt supplied it.
    required(EVP_DecryptUpdate(context.get(), nullptr, &length, bytes, static_cast<int>(kHeaderSize + scheme.ivSize())),
             "EVP_DecryptUpdate aad");
    // tag is a read-only view, while the control call takes a writable buffer.
    std::string tagCopy(tag);
    required(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kGcmTagSize, tagCopy.data()), "set tag");
  }
  // Leaves room for the block that the final step may write; the resize at the end drops the
  // padding.
  plain->value().resize(cipherSize + 16);
  unsigned char* out = reinterpret_cast<unsigned char*>(plain->value().data());
  required(EVP_DecryptUpdate(context.get(), out, &length, bytes + cipherStart, static_cast<int>(cipherSize)),
           "EVP_DecryptUpdate");
  int last = 0;
  bool ok = EVP_DecryptFinal_ex(context.get(), out + length, &last) == 1;
  // Empties the error queue that a failed final step leaves, so a later OpenSSL call does not pick
  // up a stale error.
  ERR_clear_error();
  if (!ok) {
    plain->wipe();
    // The MAC matched, so for CBC only a wrong tag for GCM can get here.
    return scheme.gcm ? kWrongPin : kBadFormat;
  }
  plain->value().resize(static_cast<size_t>(length + last));
  return {};
}

}  // namespace kestrel
