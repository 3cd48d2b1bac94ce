// CAPIEncode / CAPIDecode, and the strict codecs under them.
#include <string>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/BstrText.h"
#include "KestrelComponent/Errors.h"
#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

// Each helper returns an empty optional when the component leaves its result null, so a failure
// shows up as nullopt plus the code in errorCode(), not as a failed HRESULT.
class Encoding : public ComponentTest {
 protected:
  // Builds the title VARIANT, passes it by value to CAPIEncode and clears it once the call
  // returns; the HRESULT is expected to be S_OK even when encoding fails.
  std::optional<std::string> encode(const std::string& text, const std::string& title) {
    VARIANT variant = titleVariant(title);
    BSTR result = nullptr;
    EXPECT_EQ(component_->CAPIEncode(Text(text), variant, &result), S_OK);
    VariantClear(&variant);
    return take(result);
  }
  // The title given here is one the input must carry; an empty title accepts a PEM block with any
  // title, as RoundTrips checks.
  std::optional<std::string> decode(const std::string& text, const std::string& title) {
    VARIANT variant = titleVariant(title);
    BSTR result = nullptr;
    EXPECT_EQ(component_->CAPIDecode(Text(text), variant, &result), S_OK);
    VariantClear(&variant);
    return take(result);
  }
};

TEST_F(Encoding, RoundTrips) {
  // 200 bytes make 268 Base64 characters, more than one 64-character PEM line, so titled output
  // spans several lines.
  std::string longText(200, 'x');
  for (const std::string& text :
       {std::string(""), std::string("a"), std::string("hello, world"), std::string("\xE4\xB8\xAD\xE6\x96\x87"),
        std::string("\xF0\x9F\x98\x80 emoji"), longText}) {
    // Each text is encoded bare and under a title. For the empty text under a title the encoding
    // is itself empty (see Formats), so decoding "" must still give "".
    for (const std::string& title : {std::string(""), std::string("MY DATA")}) {
      std::optional<std::string> encoded = encode(text, title);
      ASSERT_TRUE(encoded) << text;
      EXPECT_EQ(decode(*encoded, title), text) << title;
      EXPECT_EQ(decode(*encoded, ""), text) << "no title accepts any";
    }
  }
}

TEST_F(Encoding, Formats) {
  // With an empty title the output is bare Base64 with no trailing newline.
  EXPECT_EQ(encode("hello", ""), "aGVsbG8=");
  std::string longText(100, 'x');
  std::optional<std::string> pem = encode(longText, "TEXT");
  ASSERT_TRUE(pem);
  std::string expected = "-----BEGIN TEXT-----\n";
  // Worked example: 100 bytes make 136 Base64 characters, so the expected body is lines of 64, 64
  // and 8 characters, each ended by "\n".
  std::string body = base64(longText);
  for (size_t i = 0; i < body.size(); i += 64) expected += body.substr(i, 64) + "\n";
  expected += "-----END TEXT-----\n";
  EXPECT_EQ(*pem, expected);
  EXPECT_EQ(encode("", "TEXT"), "") << "no block without content";
  // A VARIANT that is empty means no title.
  VARIANT empty;
  VariantInit(&empty);
  BSTR result = nullptr;
  ASSERT_EQ(component_->CAPIEncode(Text("hello"), empty, &result), S_OK);
  EXPECT_EQ(take(result), "aGVsbG8=");
  // Bare Base64 with line breaks and blanks decodes.
  EXPECT_EQ(decode("aGVs\r\n bG8=", ""), "hello");
}

// Malformed content gives kBadFormat, while an unusable title gives kInvalidParameter even when
// the content itself would decode.
TEST_F(Encoding, BadInputs) {
  struct {
    const char* name;
    std::string text;
    std::string title;
    kestrel::ErrorCode code;
  } cases[] = {
      {"not base64", "@@@@", "", kestrel::kBadFormat},
      {"bad length", "aGVsbG8", "", kestrel::kBadFormat},
      {"letters after padding", "aG==bG8=", "", kestrel::kBadFormat},
      {"not UTF-8", base64("\xFF\xFE"), "", kestrel::kBadFormat},
      {"overlong UTF-8", base64("\xC0\xAF"), "", kestrel::kBadFormat},
      {"encoded surrogate", base64("\xED\xA0\x80"), "", kestrel::kBadFormat},
      {"title mismatch", "-----BEGIN A-----\naGVsbG8=\n-----END A-----\n", "B", kestrel::kBadFormat},
      {"unterminated PEM", "-----BEGIN A-----\naGVsbG8=\n", "", kestrel::kBadFormat},
      {"title with dashes", "aGVsbG8=", "A-----B", kestrel::kInvalidParameter},
      {"title with newline", "aGVsbG8=", "A\nB", kestrel::kInvalidParameter},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.text, c.title), std::nullopt) << c.name;
    EXPECT_EQ(errorCode(), c.code) << c.name;
  }
  // The same title rule holds when encoding.
  EXPECT_EQ(encode("x", "BAD-----TITLE"), std::nullopt);
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);

  // A VARIANT holding a number instead of text is refused: the HRESULT stays S_OK, the result
  // stays null and the code gives the reason.
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 5;
  BSTR result = nullptr;
  ASSERT_EQ(component_->CAPIEncode(Text("x"), number, &result), S_OK);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kInvalidParameter);
}

TEST(KestrelCodecs, Base64IsStrict) {
  std::string out;
  // Empty input is valid and yields empty output.
  EXPECT_TRUE(kestrel::base64Decode("", &out));
  EXPECT_EQ(out, "");
  // Space, newline and tab are skipped, leaving "QUJD".
  EXPECT_TRUE(kestrel::base64Decode(" QU\nJD\t", &out));
  EXPECT_EQ(out, "ABC");
  EXPECT_TRUE(kestrel::base64Decode("QQ==", &out));
  EXPECT_EQ(out, "A");
  // Lengths 1 and 3, excess padding, data after padding, a character outside the standard alphabet
  // and a control byte all fail. Each failure must also clear out, which the decode just before
  // left holding "A".
  for (const char* bad : {"Q", "QQ=", "Q===", "QQ==QQ==", "QU-D", "QUJD\x01"}) {
    EXPECT_FALSE(kestrel::base64Decode(bad, &out)) << bad;
    EXPECT_EQ(out, "") << bad;
  }
  std::string all;
  // All 256 byte values round-trip, and the encoder must match the fixture's base64 exactly.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  ASSERT_TRUE(kestrel::base64Decode(kestrel::base64Encode(all), &out));
  EXPECT_EQ(out, all);
  EXPECT_EQ(kestrel::base64Encode(all), base64(all));
}

TEST(KestrelCodecs, Hex) {
  std::string out;
  // Encoding gives upper-case digits; decoding accepts either case.
  EXPECT_EQ(kestrel::hexEncode(std::string("\x00\xAB\xff", 3)), "00ABFF");
  EXPECT_TRUE(kestrel::hexDecode("00abFF", &out));
  EXPECT_EQ(out, std::string("\x00\xAB\xFF", 3));
  // Odd length, a non-hex letter, an inner blank and an inner NUL are refused. The explicit length
  // 5 keeps the NUL and what follows inside the string.
  for (const std::string& bad : {std::string("0"), std::string("0g"), std::string("0 1"), std::string("00\0" "11", 5)}) {
    EXPECT_FALSE(kestrel::hexDecode(bad, &out)) << bad;
  }
}

TEST(KestrelCodecs, BstrTextIsStrict) {
  // 'A' followed by a high and a low surrogate, which together convert to the four-byte UTF-8
  // sequence checked next.
  const OLECHAR pair[] = {u'A', 0xD83D, 0xDE00};
  BSTR good = SysAllocStringLen(pair, 3);
  std::string utf8;
  EXPECT_TRUE(kestrel::utf8FromBstr(good, &utf8));
  EXPECT_EQ(utf8, "A\xF0\x9F\x98\x80");
  SysFreeString(good);
  // A lone high surrogate, a lone low surrogate, and a low surrogate between two letters are each
  // rejected.
  for (std::u16string broken : {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
                                std::u16string{u'a', char16_t(0xDE00), u'b'}}) {
    BSTR text = SysAllocStringLen(broken.data(), static_cast<UINT>(broken.size()));
    EXPECT_FALSE(kestrel::utf8FromBstr(text, &utf8));
    SysFreeString(text);
  }
  // A null BSTR counts as empty text, not as an error.
  EXPECT_TRUE(kestrel::utf8FromBstr(nullptr, &utf8));
  EXPECT_EQ(utf8, "");
  // A UTF-8 lead byte followed by a byte that is not a continuation byte gives no BSTR.
  EXPECT_EQ(kestrel::newBstr("\xC3\x28"), nullptr);
  BSTR back = kestrel::newBstr("A\xF0\x9F\x98\x80");
  ASSERT_NE(back, nullptr);
  // The four-byte sequence becomes two UTF-16 units, so there are three units with the 'A'.
  EXPECT_EQ(SysStringLen(back), 3u);
  EXPECT_EQ(std::u16string(back, 3), std::u16string(pair, 3));
  SysFreeString(back);
}

}  // namespace
}  // namespace kestrel_component_test
