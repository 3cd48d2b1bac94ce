// Base64 both ways and hex decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PenwrightUtil/Base64.h"
#include "PenwrightUtil/Hex.h"

namespace {

// Reports an absent result as a test failure and returns the encoded text as a string.
std::string encode(std::string_view bytes) {
  SecureText text = base64Encode(bytes.data(), bytes.size());
  EXPECT_TRUE(text);
  return std::string(text.view());
}

std::string decode(const char* text) {
  SecureText bytes = base64Decode(text);
  EXPECT_TRUE(bytes) << text;
  // A distinct marker keeps an absent result from comparing equal to an empty decoding.
  if (!bytes) return "<absent>";
  // The decoded bytes are followed by a NUL just past their size.
  EXPECT_EQ(bytes.c_str()[bytes.size()], '\0');
  return std::string(bytes.view());
}

// RFC 4648, section 10.
TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(encode(plain), encoded);
    EXPECT_EQ(decode(encoded), plain);
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // 254, 255 and 256 bytes leave remainders of 2, 0 and 1 modulo 3, which covers each padding
  // form.
  for (size_t cut : {size_t{254}, size_t{255}, size_t{256}}) {
    std::string bytes = all.substr(0, cut);
    EXPECT_EQ(decode(encode(bytes).c_str()), bytes) << cut;
  }
  // The bytes fb ff bf split into the sextets 62, 63, 62 and 63, which the standard alphabet
  // writes as + and /.
  EXPECT_EQ(encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
}

TEST(Base64, DecodeRules) {
  const std::pair<const char*, std::string> cases[] = {
      {"YWJj", "abc"},
      {"YWJj%3D", "abc"},          // left-over URL encoding of "="
      {"YW Jj", "a"},              // white space ends the input
      {"YWJj\nZGVm", "abc"},
      {"YWJj=ZGVm", "abc"},        // so does "="
      {"YW-J", "a"},               // and the URL-safe alphabet
      {"YW_J", "a"},
      {"Zm9vYg", "foob"},          // padding may be missing
      {"Zm9vYmE", "fooba"},
      {"Zm9vY", "foo"},            // a final single character is ignored
      {"%2B%2F%2B%2F", "\xfb\xff\xbf"},
      {"%2b%2f", ""},              // only upper-case hex is undone
      {"Zm9v%2", "foo"},
      {"%3DYWJj", ""},
      {"YQ%3D%3D", "a"},
      {"", ""},
  };
  // Decoding undoes upper-case %XX escapes and then stops at the first character outside the
  // standard alphabet. For example, YQ%3D%3D becomes YQ==, which decodes to a.
  for (const auto& [text, bytes] : cases) EXPECT_EQ(decode(text), bytes) << text;
  // A null text gives an absent result, unlike an empty text, which gives an empty one.
  EXPECT_FALSE(base64Decode(static_cast<const char*>(nullptr)));
}

TEST(Base64, DecodedBinaryKeepsItsLength) {
  SecureText bytes = base64Decode("AGEAYg==");  // "\0a\0b"
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes.view(), std::string_view("\0a\0b", 4));
}

// Each pair of characters makes one byte, high digit first. For 1g, the 1 is the high digit and g
// counts as 0, giving 0x10.
TEST(Hex, DecodeTable) {
  const std::pair<const char*, std::string> cases[] = {
      {"", ""},
      {"00ff", std::string("\x00\xff", 2)},
      {"0A0b", "\x0a\x0b"},
      {"abc", "\xab"},              // a trailing odd character is ignored
      {"zz", std::string(1, '\0')},  // anything else counts 0
      {"g1", "\x01"},
      {"1g", "\x10"},
      {"DEADbeef", "\xde\xad\xbe\xef"},
  };
  for (const auto& [text, bytes] : cases) {
    SecureText decoded = hexDecode(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(decoded.view(), bytes) << text;
  }
  EXPECT_FALSE(hexDecode(nullptr));
}

}  // namespace
