// Undoing the preparations pages apply to request values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PenwrightUtil/AES.h"
#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/ValueDecode.h"
#include "log_capture.h"
#include "map_helpers.h"

namespace {

// Lower-case hex, high nibble first: byte 0xAB becomes "ab".
std::string hex(const SecureText& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes.view()) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Exactly 32 bytes, the AES-256 key length.
constexpr char kSecret[] = "0123456789ABCDEF0123456789abcdef";  // 32 bytes

// Encrypts text the way a page does: under the share secret and the value IV.
std::string pageEncrypt(const char* text, const char* secret = kSecret) {
  // The key is set only for this one encryption and cleared right after. The cipher bytes are
  // returned as hex because the map stores the text pages send.
  setValueStoreKey(reinterpret_cast<const unsigned char*>(secret), kValueIv);
  SecureText cipher = aesEncryptWithPrefix(text);
  clearValueStoreKey();
  return hex(cipher);
}

// Each row stores "k" plus flag keys formed as "k" + suffix. _PenwrightFlag turns '*' into a
// backslash only when its value is exactly "true" in any case. _PenwrightSlashFlag turns each
// complete "==PenwrightSlash==" into a backslash and leaves an incomplete one alone.
// _PenwrightBase64Flag decodes Base64, reads "%3D" as '=' and stops at a space ("YW Jj" gives
// "a"). In the two-flag rows only one flag takes effect: the '*' rule wins over the other two, and
// the slash rule wins over Base64.
TEST(ValueDecode, FlagsTable) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> flags;  // suffix, value
    const char* raw;
    const char* decoded;
  };
  const std::vector<Case> cases = {
      {{}, "C:*temp*a.txt", "C:*temp*a.txt"},
      {{{"_PenwrightFlag", "true"}}, "C:*temp*a.txt", "C:\\temp\\a.txt"},
      {{{"_PenwrightFlag", "TRUE"}}, "a*b", "a\\b"},
      {{{"_PenwrightFlag", "True"}}, "a*b", "a\\b"},
      {{{"_penwrightflag", "true"}}, "a*b", "a\\b"},  // flag keys are found in any case
      {{{"_PenwrightFlag", "true1"}}, "a*b", "a*b"},
      {{{"_PenwrightFlag", "yes"}}, "a*b", "a*b"},
      {{{"_PenwrightFlag", "1"}}, "a*b", "a*b"},
      {{{"_PenwrightFlag", "true   "}}, "a*b", "a*b"},
      {{{"_PenwrightFlag", "false"}}, "a*b", "a*b"},
      {{{"_PenwrightSlashFlag", "true"}}, "C:==PenwrightSlash==x", "C:\\x"},
      {{{"_PenwrightSlashFlag", "true"}}, "==PenwrightSlash====PenwrightSlash==", "\\\\"},
      {{{"_PenwrightSlashFlag", "true"}}, "==PenwrightSlash=", "==PenwrightSlash="},
      {{{"_PenwrightBase64Flag", "true"}}, "YWJj", "abc"},
      {{{"_PenwrightBase64Flag", "true"}}, "YWJj%3D", "abc"},
      {{{"_PenwrightBase64Flag", "true"}}, "YW Jj", "a"},
      {{{"_PenwrightBase64Flag", "true"}, {"_PenwrightFlag", "true"}}, "YW*J", "YW\\J"},
      {{{"_PenwrightSlashFlag", "true"}, {"_PenwrightFlag", "true"}}, "*==PenwrightSlash==", "\\==PenwrightSlash=="},
      {{{"_PenwrightBase64Flag", "true"}, {"_PenwrightSlashFlag", "true"}}, "YQ==PenwrightSlash==", "YQ\\"},
  };
  for (const Case& c : cases) {
    MapPtr map = emptyMap();
    setJsonValue(map.get(), "k", c.raw);
    for (const auto& [suffix, value] : c.flags) setJsonValue(map.get(), ("k" + suffix).c_str(), value.c_str());
    // The label shows only the first flag; it is enough to tell the rows apart.
    std::string label = std::string(c.raw) + (c.flags.empty() ? "" : " " + c.flags[0].first + "=" + c.flags[0].second);
    EXPECT_EQ(decodedValue(map.get(), "k"), c.decoded) << label;
    // Passing "K" shows that flag keys are also found when the key given differs in case; the raw
    // text is passed in directly, not read from the map.
    EXPECT_EQ(shown(decodeJsonValue(map.get(), "K", c.raw)), c.decoded) << label;
  }
}

// pageEncrypt always uses kSecret. The longer secret starts with kSecret, so both decrypt the same
// only because just its first 32 bytes serve as the key.
TEST(ValueDecode, EncryptedValueUnderTheShareSecret) {
  const char* text = "C:\\dir\\file.xml";
  for (std::string secret : {std::string(kSecret), std::string(kSecret) + "-longer secrets use 32 bytes"}) {
    MapPtr map = emptyMap();
    setJsonValue(map.get(), "Penwright_share_secret", secret.c_str());
    setJsonValue(map.get(), "path", pageEncrypt(text).c_str());
    setJsonValue(map.get(), "path_PenwrightEncryptFlag", "true");
    EXPECT_EQ(decodedValue(map.get(), "path"), text) << secret;
  }
}

// Made outside this code base, with: printf 'PenwrightAESCBCabc\0' | openssl enc
// -aes-256-cbc -K <hex of kSecret> -iv <hex of "PenwrightValueIV">
TEST(ValueDecode, ValueEncryptedByAnotherImplementation) {
  // The flag key is written in upper case and is still found. The decrypted text arrives as "abc",
  // so the prefix and the trailing zero byte are removed.
  MapPtr map = emptyMap();
  setJsonValue(map.get(), "Penwright_share_secret", kSecret);
  setJsonValue(map.get(), "v", "9b0af9de31898617057364def78b4c0a3ef59c9f22cd037b8d20b445b13e46ca");
  setJsonValue(map.get(), "V_PENWRIGHTENCRYPTFLAG", "true");
  EXPECT_EQ(decodedValue(map.get(), "v"), "abc");
}

// Each failure gives an absent value, logs its own line plus a general allocation-failure line,
// and is checked in a fresh log. Thirty-four hex characters make 17 bytes, which is not a whole
// AES block; the short secret is 31 bytes.
TEST(ValueDecode, EncryptedValueFailures) {
  struct Case {
    const char* name;
    const char* secret;  // nullptr: none in the map
    std::string value;
    const char* logged;  // expected log text, or nullptr
  };
  const std::vector<Case> cases = {
      {"no share secret", nullptr, pageEncrypt("x"), "Memory allocate fail at file: Json"},
      {"short share secret", "0123456789ABCDEF0123456789abcde", pageEncrypt("x"), "Share secret too short, bytes: 31"},
      {"17 cipher bytes", kSecret, std::string(34, 'a'), "Error code 65 = 0x41 at"},
      {"no cipher bytes", kSecret, "", "Error code 336 = 0x150 at"},
      {"other secret", "ffffffffffffffffffffffffffffffff", pageEncrypt("x"), "Error code 64 = 0x40 at"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    MapPtr map = emptyMap();
    if (c.secret) setJsonValue(map.get(), "Penwright_share_secret", c.secret);
    setJsonValue(map.get(), "v", c.value.c_str());
    setJsonValue(map.get(), "v_PenwrightEncryptFlag", "true");
    EXPECT_EQ(decodedValue(map.get(), "v"), kAbsent) << c.name;
    EXPECT_TRUE(log.contains(c.logged)) << c.name << "\n" << log.text();
    EXPECT_TRUE(log.contains("[test][Error] Memory allocate fail at line: ")) << c.name;
  }
}

// Decrypting logs the key lookup and a dump of the map, yet the captured log holds neither the
// secret nor the plain text.
TEST(ValueDecode, DecryptionShowsTheMapButNeverTheSecret) {
  LogCapture log;
  MapPtr map = emptyMap();
  setJsonValue(map.get(), "Penwright_share_secret", kSecret);
  setJsonValue(map.get(), "bPIN", pageEncrypt("4821-very-secret").c_str());
  setJsonValue(map.get(), "bPIN_PenwrightEncryptFlag", "true");
  EXPECT_EQ(decodedValue(map.get(), "bPIN"), "4821-very-secret");
  EXPECT_TRUE(log.contains("[test][Normal] find key: Penwright_share_secret"));
  EXPECT_TRUE(log.contains("DISPLAY PARAMETER ===== start ====="));
  EXPECT_FALSE(log.contains(kSecret));
  EXPECT_FALSE(log.contains("4821-very-secret"));
}

// A null value, map or key each give an absent result.
TEST(ValueDecode, NullArguments) {
  MapPtr map = emptyMap();
  EXPECT_FALSE(decodeJsonValue(map.get(), "k", static_cast<const char*>(nullptr)));
  EXPECT_FALSE(decodeJsonValue(nullptr, "k", "v"));
  EXPECT_FALSE(decodeJsonValue(map.get(), nullptr, "v"));
}

}  // namespace
