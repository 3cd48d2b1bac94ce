/*
 * Turns a raw JSON value into its decoded form, chosen by companion flag keys in the same map. A
 * "<key>_PenwrightEncryptFlag" flag means hex-decode, then AES-decrypt with the map's shared
 * secret. "_PenwrightFlag" and "_PenwrightSlashFlag" turn their marks back into backslashes in
 * place. "_PenwrightBase64Flag" means Base64 decoding. Values and intermediates are held in
 * SecureText, and each failure logs and returns an absent value.
 */
#include "PenwrightUtil/ValueDecode.h"

#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "PenwrightUtil/AES.h"
#include "PenwrightUtil/Base64.h"
#include "PenwrightUtil/Hex.h"
#include "PenwrightUtil/Log.h"

namespace {

constexpr const char* kUnit = "Json";
constexpr const char* kShareSecretKey = "Penwright_share_secret";
constexpr char kSlashMark[] = "==PenwrightSlash==";

// The flag key is key plus suffix, e.g. "Name" with "_PenwrightFlag" looks up
// "Name_PenwrightFlag". A missing flag, or one whose value is not "true", counts as unset.
bool flagSet(const PenwrightJsonMap* map, const char* key, const char* suffix) {
  try {
    std::string flagKey = std::string(key) + suffix;
    SecureText flag = findJsonValue(map, flagKey.c_str());
    return flag && isFlagValueSet(flag.c_str());
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return false;
  }
}

SecureText decodeFailed(int line) {
  logMemoryFail(kUnit, line);
  return {};
}

SecureText decrypt(const PenwrightJsonMap* map, const SecureText& raw) {
  displayParameters(map);
  logNormal("find key: ", kShareSecretKey);
  SecureText secret = findJsonValue(map, kShareSecretKey);
  if (!secret) return decodeFailed(__LINE__);
  if (secret.size() < kShareSecretMinLength) {
    // Reading 32 key bytes from a shorter secret would read past it; padding it
    // would silently weaken the key. Refuse instead.
    logWarningNumber("Share secret too short, bytes: ", static_cast<int32_t>(secret.size()));
    return decodeFailed(__LINE__);
  }
  // The value is hex text. It is decoded to cipher bytes, and those are decrypted with the
  // secret's bytes and kValueIv.
  SecureText cipher = hexDecode(raw.c_str());
  if (!cipher) return decodeFailed(__LINE__);
  SecureText plain = aesDecrypt(cipher.bytes(), cipher.size(), secret.bytes(), kValueIv);
  if (!plain) return decodeFailed(__LINE__);
  return plain;
}

// Replaces every mark with one backslash, in place (the text only shrinks).
void markToBackslash(SecureText& value, const char* mark, size_t markLength) {
  char* text = value.data();
  size_t length = value.size();
  size_t out = 0;
  for (size_t in = 0; in < length;) {
    // The length check comes before memcmp, so a partial mark at the end of the text is copied as
    // plain text.
    if (length - in >= markLength && std::memcmp(text + in, mark, markLength) == 0) {
      text[out++] = '\\';
      in += markLength;
    } else {
      // out never gets ahead of in, so each byte is read before it can be overwritten. Example:
      // "a==PenwrightSlash==b" becomes "a\b".
      text[out++] = text[in++];
    }
  }
  // Shortening wipes the leftover tail bytes and puts the terminator after the last kept byte.
  value.truncate(out);
}

}  // namespace

bool isFlagValueSet(const char* value) {
  if (value == nullptr) return false;
  // Only exactly "true" counts, in any letter case. "TRUE" is set, "trueX" and "tru" are not;
  // strnlen stops at 8, so long values cost little.
  return strncasecmp(value, "true", 4) == 0 && strnlen(value, 8) == 4;
}

SecureText decodeJsonValue(const PenwrightJsonMap* map, const char* key, const char* rawValue) {
  if (rawValue == nullptr) {
    logNullParameter("inputValue", kUnit, __LINE__);
    return {};
  }
  SecureText raw = SecureText::fromText(rawValue);
  if (!raw) return decodeFailed(__LINE__);
  // The copy is moved into the main overload, which owns it and may rewrite it in place.
  return decodeJsonValue(map, key, std::move(raw));
}

SecureText decodeJsonValue(const PenwrightJsonMap* map, const char* key, SecureText raw) {
  if (map == nullptr) {
    logNullParameter("inputPenwrightJson", kUnit, __LINE__);
    return {};
  }
  if (key == nullptr) {
    logNullParameter("inputKey", kUnit, __LINE__);
    return {};
  }
  if (!raw) {
    logNullParameter("inputValue", kUnit, __LINE__);
    return {};
  }
  // The flags are tested in a fixed order and the first one set decides, so an encrypt flag wins
  // over every other flag.
  if (flagSet(map, key, "_PenwrightEncryptFlag")) return decrypt(map, raw);
  if (flagSet(map, key, "_PenwrightFlag")) {
    markToBackslash(raw, "*", 1);
    return raw;
  }
  if (flagSet(map, key, "_PenwrightSlashFlag")) {
    markToBackslash(raw, kSlashMark, sizeof(kSlashMark) - 1);
    return raw;
  }
  if (flagSet(map, key, "_PenwrightBase64Flag")) {
    SecureText decoded = base64Decode(raw.view());
    if (!decoded) return decodeFailed(__LINE__);
    return decoded;
  }
  // With no flag set, the raw value is returned unchanged.
  return raw;
}
