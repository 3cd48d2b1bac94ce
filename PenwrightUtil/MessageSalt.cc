#include "PenwrightUtil/MessageSalt.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "PenwrightUtil/Hex.h"
#include "PenwrightUtil/Log.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace {

constexpr unsigned char kBuiltInSalt[kMessageSaltLength] = {
    0xEF, 0xD6, 0xC0, 0xBE, 0x74, 0x37, 0xED, 0xC7, 0x7A, 0x71, 0x05, 0x27, 0x6E, 0xCF, 0xCE, 0xB9, 0xA4, 0x08,
    0x75, 0x9D, 0x17, 0x80, 0x19, 0x7D, 0x4E, 0x33, 0x7C, 0x56, 0x69, 0xD5, 0x1F, 0x71, 0xBA, 0xEB, 0x48, 0xBE,
    0xA3, 0x83, 0xC2, 0x9B, 0xD2, 0x24, 0xC1, 0x5E, 0xA8, 0x3D, 0x4B, 0x87, 0xFD, 0x64, 0xA8, 0x28, 0x98, 0x98,
    0xE3, 0x21, 0x3C, 0x21, 0x4E, 0x1B, 0x70, 0xCE, 0x6B, 0xD8, 0x35, 0x47, 0x94, 0xDA, 0xFA, 0x41, 0x54,
};

constexpr const char* kSaltVariable = "PENWRIGHT_MESSAGE_SALT";
constexpr const char* kSaltFileName = "PenwrightMessageSalt";

// The digest is taken over C text, so a zero byte would cut the salt short.
bool usableSalt(const SecureText& salt) {
  return salt && salt.size() == kMessageSaltLength && std::memchr(salt.data(), 0, salt.size()) == nullptr;
}

// Absent when the variable is unset; otherwise present even when malformed,
// so the caller can report it.
std::optional<SecureText> saltFromEnvironment() {
  const char* text = std::getenv(kSaltVariable);
  if (text == nullptr) return std::nullopt;
  size_t length = std::strlen(text);
  bool allHex = length == 2 * kMessageSaltLength;
  for (size_t i = 0; allHex && i < length; ++i) {
    allHex = std::strchr("0123456789abcdefABCDEF", text[i]) != nullptr;
  }
  // hexDecode reads any non-digit as 0; only a text of digits is accepted.
  return allHex ? hexDecode(text) : SecureText();
}

std::optional<SecureText> saltFromFile() {
  std::optional<std::string> folder = platform::userTempDirectory();
  if (!folder) return std::nullopt;
  std::optional<std::string> content = platform::readTrustedSettingsFile(*folder + "/" + kSaltFileName);
  if (!content) return std::nullopt;
  SecureText salt = SecureText::fromView(*content);
  explicit_bzero(content->data(), content->size());
  return salt;
}

}  // namespace

SecureText messageSalt() {
  if (std::optional<SecureText> salt = saltFromEnvironment()) {
    if (usableSalt(*salt)) return std::move(*salt);
    logWarning("Message salt setting ignored: ", "PENWRIGHT_MESSAGE_SALT is not 142 hex digits of non-zero bytes");
  }
  if (std::optional<SecureText> salt = saltFromFile()) {
    if (usableSalt(*salt)) return std::move(*salt);
    logWarning("Message salt setting ignored: ", "PenwrightMessageSalt is not 71 non-zero bytes");
  }
  return SecureText::fromBytes(kBuiltInSalt, sizeof kBuiltInSalt);
}
