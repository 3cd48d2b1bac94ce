/*
 * Seals two PEM keys for the service. Random table, seed and IV are drawn into the material first.
 * The AES key is then derived from them through the same key routine the service calls. Each key
 * is enciphered under that AES key and the shared IV, and the result is decrypted again with
 * aesDecrypt and compared, so a mismatch throws before the material is used.
 */
#include "tools/provision/KeySealing.h"

#include <string.h>

#include <cstdlib>
#include <stdexcept>

#include "PenwrightUtil/AES.h"
#include "PenwrightUtil/AesCbc.h"
#include "PenwrightUtil/Hex.h"
#include "QXWhiteBoxUtil/QXWhiteBoxUtil.h"
#include "platform/random.h"

namespace {

constexpr int kRows = key_material::kTableRows;

void randomFill(void* buffer, size_t size) {
  if (!platform::fillRandomBytes(buffer, size)) throw std::runtime_error("no random bytes");
}

// The AES key exactly as the service derives it.
SecureText deriveKey(const SealedMaterial& material) {
  // getQXWhiteboxResult takes an array of row pointers, so the flat table is copied into a local
  // 2-D array and each row's address is collected. The copy is wiped right after the call.
  uint16_t rowData[kRows][kRows];
  uint16_t* rows[kRows];
  memcpy(rowData, material.table, sizeof(rowData));
  for (int r = 0; r < kRows; ++r) rows[r] = rowData[r];
  char* hex = getQXWhiteboxResult(rows, kRows, material.seed);
  explicit_bzero(rowData, sizeof(rowData));
  if (hex == nullptr) throw std::runtime_error("key routine failed");
  SecureText key = hexDecode(hex);
  // keep holds the returned pointer for the free below, because QXWhiteBoxResultFinal receives the
  // address of hex.
  char* keep = hex;
  QXWhiteBoxResultFinal(&hex);
  std::free(keep);
  // Anything but kAesKeySize decoded bytes is rejected before any sealing.
  if (!key || key.size() != kAesKeySize) throw std::runtime_error("key routine gave no 32-byte key");
  return key;
}

std::vector<unsigned char> seal(const SecureText& pem, const SecureText& key, const unsigned char* iv) {
  // "PenwrightAESCBC" + text + NUL, then 1 to 16 bytes of PKCS#7 padding.
  size_t length = kAesPrefixLength + pem.size() + 1;
  // Padding always adds 1 to 16 bytes: a length of 250 pads to 256 with six bytes of 6, and a
  // length of 256 pads to 272 with sixteen bytes of 16.
  size_t padded = (length / kAesBlockSize + 1) * kAesBlockSize;
  // The buffer starts zeroed, which supplies the NUL between the text and the padding.
  SecureText plain = SecureText::zeroed(padded);
  if (!plain) throw std::runtime_error("out of memory");
  memcpy(plain.data(), kAesPrefix, kAesPrefixLength);
  memcpy(plain.data() + kAesPrefixLength, pem.data(), pem.size());
  memset(plain.data() + length, static_cast<int>(padded - length), padded - length);
  std::vector<unsigned char> sealed(padded);
  if (!aesCbcEncryptRaw(key.bytes(), iv, plain.bytes(), padded, sealed.data())) {
    throw std::runtime_error("AES-256-CBC failed");
  }
  return sealed;
}

void checkUnseals(const std::vector<unsigned char>& sealed, const SecureText& key, const unsigned char* iv,
                  const SecureText& pem) {
  SecureText plain = aesDecrypt(sealed.data(), sealed.size(), key.bytes(), iv);
  // The decrypted result must equal the original PEM exactly, so prefix, NUL and padding must all
  // come off as the service removes them.
  if (!plain || plain.view() != pem.view()) throw std::runtime_error("sealed key does not unseal to the key");
}

}  // namespace

void sealKeys(const SecureText& legacyPem, const SecureText& currentPem, SealedMaterial& material) {
  if (!legacyPem || !currentPem) throw std::runtime_error("no key to seal");
  // The table, seed and IV are fresh on every call, so each run yields a different AES key.
  randomFill(material.table, sizeof(material.table));
  randomFill(&material.seed, sizeof(material.seed));
  randomFill(material.iv, sizeof(material.iv));
  SecureText key = deriveKey(material);
  // Both keys share one AES key and one IV.
  material.legacy = seal(legacyPem, key, material.iv);
  material.current = seal(currentPem, key, material.iv);
  checkUnseals(material.legacy, key, material.iv, legacyPem);
  checkUnseals(material.current, key, material.iv, currentPem);
}
