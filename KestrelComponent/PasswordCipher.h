// Password-based encryption of CAPISymmetricEncrypt / CAPISymmetricDecrypt:
// a key from PBKDF2-HMAC-SHA256 over a random salt, AES in CBC (with an
// HMAC-SHA256 over the whole text, so a wrong password or an altered byte is
// always noticed) or GCM. The text is Base64 of
//   version (1) | algorithm (1) | iterations (4, big-endian) | salt (16) |
//   IV (16 for CBC, 12 for GCM) | ciphertext | tag (32 HMAC for CBC, 16 for GCM)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

// iAlgor numbers.
enum PasswordAlgorithm : int32_t {
  kAes128Cbc = 1,
  kAes192Cbc = 2,
  kAes256Cbc = 3,
  kAes128Gcm = 4,
  kAes192Gcm = 5,
  kAes256Gcm = 6,
};

inline constexpr uint32_t kPasswordIterations = 100000;

// kInvalidParameter for an unknown algorithm or an empty password.
Status passwordEncrypt(int32_t algorithm, std::string_view password, std::string_view data, std::string* base64);

// kInvalidParameter as above; kBadFormat when the text is not Base64 of the
// layout for that algorithm (truncated, other version or algorithm,
// iterations out of range); kWrongPin when it does not authenticate: wrong
// password, or the text was altered.
Status passwordDecrypt(int32_t algorithm, std::string_view password, std::string_view text, SecretText* plain);

}  // namespace kestrel
