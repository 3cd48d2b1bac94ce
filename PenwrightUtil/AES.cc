/*
 * Encrypts and decrypts protected values with AES-256-CBC through aesCbcEncryptRaw and
 * aesCbcDecryptRaw, adding and checking the PKCS#7 padding and the prefix here. Encryption runs
 * only under the value store's key, which setValueStoreKey copies into process-wide buffers and
 * publishes with an atomic flag, and clearValueStoreKey withdraws. Decryption takes its key and IV
 * from the caller. Each failure logs and returns an absent SecureText, and decryption failures
 * with a code also report it through fail.
 */
#include "PenwrightUtil/AES.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "PenwrightUtil/AesCbc.h"
#include "PenwrightUtil/Log.h"
#include "platform/random.h"

namespace {

constexpr const char* kUnit = "AES";

// Written once at service start, before any request runs.
unsigned char gStoreKey[kAesKeySize];
unsigned char gStoreIv[kAesBlockSize];
// Release on set and acquire on read make the copied key bytes visible to any thread that sees
// true.
std::atomic<bool> gStoreKeySet{false};

// Logs, for example, code 65 as "Error code 65 = 0x41 at <line> line in AES" and returns an absent
// text the caller can hand straight back.
SecureText fail(int32_t code, int line, int32_t* errorCode) {
  char message[96];
  std::snprintf(message, sizeof message, "Error code %d = 0x%X at %d line in %s", code,
                static_cast<unsigned>(code), line, kUnit);
  logWarning(message, nullptr);
  if (errorCode != nullptr) *errorCode = code;
  return {};
}

}  // namespace

void setValueStoreKey(const unsigned char* key, const unsigned char* iv) {
  if (key == nullptr) return logNullParameter("inputKey", kUnit, __LINE__);
  if (iv == nullptr) return logNullParameter("inputIV", kUnit, __LINE__);
  std::memcpy(gStoreKey, key, sizeof gStoreKey);
  std::memcpy(gStoreIv, iv, sizeof gStoreIv);
  gStoreKeySet.store(true, std::memory_order_release);
}

void clearValueStoreKey() {
  // The flag drops before the bytes are wiped, so an encryption that checks it afterwards refuses
  // instead of using a half-wiped key.
  gStoreKeySet.store(false, std::memory_order_release);
  explicit_bzero(gStoreKey, sizeof gStoreKey);
  explicit_bzero(gStoreIv, sizeof gStoreIv);
}

SecureText aesEncryptWithPrefix(const char* text) {
  if (text == nullptr) {
    logNullParameter("inputText", kUnit, __LINE__);
    return {};
  }
  if (!gStoreKeySet.load(std::memory_order_acquire)) {
    logNullParameter("inputKey", kUnit, __LINE__);
    return {};
  }
  size_t textLength = std::strlen(text);
  // For "abc" with the 15-byte prefix: 15 + 3 + 1 = 19 bytes, padding 13, cipher 32; a plain
  // length already a multiple of 16 still gets a full block of 16 padding bytes.
  size_t plainLength = kAesPrefixLength + textLength + 1;  // the NUL is encrypted too
  size_t padding = kAesBlockSize - plainLength % kAesBlockSize;
  size_t cipherLength = plainLength + padding;
  if (cipherLength < textLength) {  // size overflow
    logMemoryFail(kUnit, __LINE__);
    return {};
  }

  SecureText plain = SecureText::zeroed(cipherLength);
  SecureText cipher = SecureText::zeroed(cipherLength);
  if (!plain || !cipher) {
    logMemoryFail(kUnit, __LINE__);
    return {};
  }
  unsigned char* p = plain.bytes();
  std::memcpy(p, kAesPrefix, kAesPrefixLength);
  std::memcpy(p + kAesPrefixLength, text, textLength);
  // p[plainLength - 1] is the NUL already.
  std::memset(p + plainLength, static_cast<int>(padding), padding);

  if (!aesCbcEncryptRaw(gStoreKey, gStoreIv, p, cipherLength, cipher.bytes())) {
    logMemoryFail(kUnit, __LINE__);
    return {};
  }
  return cipher;  // plain is wiped on the way out
}

SecureText aesDecrypt(const unsigned char* cipher, size_t length, const unsigned char* key,
                      const unsigned char* iv, int32_t* errorCode) {
  if (errorCode != nullptr) *errorCode = 0;
  if (cipher == nullptr) {
    logNullParameter("inputText", kUnit, __LINE__);
    return {};
  }
  if (key == nullptr) {
    logNullParameter("inputKey", kUnit, __LINE__);
    return {};
  }
  if (iv == nullptr) {
    logNullParameter("inputIV", kUnit, __LINE__);
    return {};
  }
  // Empty input and lengths that are not whole 16-byte blocks are refused before any buffer is
  // made; 20 bytes, for example, prints a remainder of 4.
  if (length == 0) return fail(AES_ERROR_EMPTY_INPUT, __LINE__, errorCode);
  if (length % kAesBlockSize != 0) {
    std::printf("p->Buse: %d\n", static_cast<int>(length % kAesBlockSize));
    std::printf("bufsize: %d\n", static_cast<int>(kAesBlockSize));
    std::fflush(stdout);
    return fail(AES_ERROR_BAD_LENGTH, __LINE__, errorCode);
  }

  SecureText plain = SecureText::zeroed(length);
  if (!plain) {
    logMemoryFail(kUnit, __LINE__);
    return {};
  }
  unsigned char* p = plain.bytes();
  if (!aesCbcDecryptRaw(key, iv, cipher, length, p)) {
    logMemoryFail(kUnit, __LINE__);
    return {};
  }

  // Pages rely on a last byte of 0 being accepted: it passes and removes nothing.
  size_t pad = p[length - 1];
  // As length is a nonzero multiple of 16 and pad is at most 16, length - pad cannot underflow; a
  // last byte of 13 requires all of the last 13 bytes to be 13.
  if (pad > kAesBlockSize) return fail(AES_ERROR_BAD_PADDING, __LINE__, errorCode);
  for (size_t i = length - pad; i < length; ++i) {
    if (p[i] != pad) return fail(AES_ERROR_BAD_PADDING, __LINE__, errorCode);
  }
  size_t plainLength = length - pad;
  plain.truncate(plainLength);  // wipes the padding and terminates the text

  // The prefix is stripped only when it fits and matches in full; the text after it ends at its
  // first NUL or at the unpadded end.
  if (plainLength >= kAesPrefixLength && std::memcmp(p, kAesPrefix, kAesPrefixLength) == 0) {
    logNormal("AES: ", "Remove prefix");
    const char* rest = plain.c_str() + kAesPrefixLength;
    SecureText text = SecureText::fromBytes(rest, strnlen(rest, plainLength - kAesPrefixLength));
    // Overwrite the old plain text with noise before it is zeroed and released.
    if (!platform::fillRandomBytes(p, plainLength)) explicit_bzero(p, plainLength);
    if (!text) {
      logMemoryFail(kUnit, __LINE__);
      return {};
    }
    return text;
  }
  // Without the prefix the plain text is cut at its first NUL, so bytes after an embedded NUL are
  // dropped.
  plain.truncate(strnlen(plain.c_str(), plainLength));
  return plain;
}
