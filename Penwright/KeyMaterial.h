// The service's built-in key material and the form of the key-material setting.
//
// The built-in values are generated once per build folder by penwright-provision
// (tools/provision) together with the certificate they belong to; they live in
// the build folder only, never in the source tree.
//
// Key-material setting file ("PenwrightKeyMaterial" in the service's data
// folder), one "name=value" per line, '#' lines and blank lines ignored, every
// name exactly once:
//   table=81 values of 4 hexadecimal digits, row by row, separated by ','
//   seed=8 hexadecimal digits
//   iv=32 hexadecimal digits
//   legacy=the enciphered key of the legacy slot, hexadecimal
//   current=the enciphered key of the current slot, hexadecimal
// Enciphered keys: AES-256-CBC with PKCS#7 padding over "PenwrightAESCBC" +
// PEM private key + NUL, under the key getQXWhiteboxResult derives from the
// table and seed, and the IV above.
#pragma once

#include <string.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace key_material {

inline constexpr int kTableRows = 9;
inline constexpr size_t kIvSize = 16;
inline constexpr char kSettingFileName[] = "PenwrightKeyMaterial";

// One set of key material: the table and seed that give the AES key, the IV and
// the two enciphered private keys. Shared by the service, which unseals it, and
// the provisioning tool, which makes it. Wiped when it goes away.
struct SealedMaterial {
  uint16_t table[kTableRows][kTableRows] = {};
  uint32_t seed = 0;
  unsigned char iv[kIvSize] = {};
  std::vector<unsigned char> legacy;
  std::vector<unsigned char> current;

  SealedMaterial() = default;
  SealedMaterial(const SealedMaterial&) = delete;
  SealedMaterial& operator=(const SealedMaterial&) = delete;
  SealedMaterial(SealedMaterial&& other) noexcept = default;
  ~SealedMaterial() {
    explicit_bzero(table, sizeof(table));
    explicit_bzero(&seed, sizeof(seed));
    explicit_bzero(iv, sizeof(iv));
    if (!legacy.empty()) explicit_bzero(legacy.data(), legacy.size());
    if (!current.empty()) explicit_bzero(current.data(), current.size());
  }
};

extern const uint16_t kTable[kTableRows][kTableRows];
extern const uint32_t kSeed;
extern const unsigned char kIv[kIvSize];
extern const unsigned char kSealedKeyLegacy[];
extern const size_t kSealedKeyLegacySize;
extern const unsigned char kSealedKeyCurrent[];
extern const size_t kSealedKeyCurrentSize;

}  // namespace key_material
