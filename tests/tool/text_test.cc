#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PenwrightUtil/Text.h"
#include "tool_sandbox.h"

namespace {

struct ParseCase {
  const char* text;
  int32_t value;
  int32_t error;
};

TEST(ParseNumbers, DecimalTable) {
  const ParseCase cases[] = {
      {"42", 42, 0},           {"  -17", -17, 0},     {"+8", 8, 0},         {"12abc", 12, 0},
      {"2147483647", 2147483647, 0}, {"-2147483648", INT32_MIN, 0},
      {"2147483648", 0, 61003}, {"-2147483649", 0, 61003}, {"99999999999999999999", 0, 61003},
      {"abc", 0, 61003},       {"", 0, 61003},        {"  ", 0, 61003},      {"-", 0, 61003},
      {nullptr, 0, 61004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    EXPECT_EQ(parseDecimal(c.text), c.value);
    EXPECT_EQ(getParseError(), c.error);
  }
}

TEST(ParseNumbers, HexTable) {
  const ParseCase cases[] = {
      {"ff", 255, 0},       {"FF", 255, 0},        {"0x1A", 26, 0},     {" 10", 16, 0},
      {"7fffffff", INT32_MAX, 0}, {"-1", -1, 0},   {"12zz", 0x12, 0},
      {"80000000", 0, 61003}, {"ffffffff", 0, 61003}, {"zz", 0, 61003}, {"", 0, 61003},
      {nullptr, 0, 61004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    EXPECT_EQ(parseHex(c.text), c.value);
    EXPECT_EQ(getParseError(), c.error);
  }
}

TEST(ParseNumbers, SuccessClearsAnEarlierError) {
  parseHex("zz");
  ASSERT_EQ(getParseError(), 61003);
  EXPECT_EQ(parseDecimal("5"), 5);
  EXPECT_EQ(getParseError(), 0);
}

TEST(TextTests, StartsWithText) {
  EXPECT_TRUE(startsWithText("-start", "-st"));
  EXPECT_TRUE(startsWithText("-start", ""));
  EXPECT_TRUE(startsWithText("-start", nullptr));
  EXPECT_FALSE(startsWithText(nullptr, "-"));
  EXPECT_FALSE(startsWithText("-st", "-start"));
  EXPECT_FALSE(startsWithText("-Start", "-start"));
}

TEST(TextTests, DisplayNameSuffix) {
  EXPECT_TRUE(hasDisplayNameSuffix("DisplayName.txt"));
  EXPECT_TRUE(hasDisplayNameSuffix("/opt/x/Comp/DisplayName.txt"));
  EXPECT_FALSE(hasDisplayNameSuffix("isplayName.txt"));
  EXPECT_FALSE(hasDisplayNameSuffix("/x/displayname.txt"));
  EXPECT_FALSE(hasDisplayNameSuffix("/x/DisplayName.txt.bak"));
  EXPECT_FALSE(hasDisplayNameSuffix(nullptr));
}

TEST(TextTests, RightAlign16) {
  EXPECT_EQ(rightAlign16("1a2b"), std::string(12, ' ') + "1a2b");
  EXPECT_EQ(rightAlign16(""), std::string(16, ' '));
  EXPECT_EQ(rightAlign16("0123456789abcdef"), "0123456789abcdef");
  EXPECT_EQ(rightAlign16("0123456789abcdef0"), std::nullopt);
}

TEST(TextTests, RightAlign16NullIsLogged) {
  ToolSandbox box;
  EXPECT_EQ(rightAlign16(nullptr), std::nullopt);
  EXPECT_TRUE(box.logged("Parameter MainText is null at Tool:"));
}

struct ReplaceCase {
  const char* text;
  const char* search;
  const char* replacement;
  std::optional<std::string> expected;
};

TEST(TextTests, ReplaceAllTable) {
  const ReplaceCase cases[] = {
      {"a*b*c", "*", "\\", "a\\b\\c"},
      {"ORBIXKESTRELPenwrightMain.exe", ".exe", "", "ORBIXKESTRELPenwrightMain"},
      {"aaaa", "aa", "b", "bb"},               // non-overlapping, left to right
      {"aaa", "aa", "b", "ba"},
      {"abc", "x", "y", "abc"},
      {"abc", "abc", "", ""},
      {"a.b", ".", "\\.", "a\\.b"},            // replacement holding the search text
      {"xyx", "x", "xx", "xxyxx"},
      {"", "a", "b", ""},
      {"abc", nullptr, "z", "abc"},            // null search counts as empty
      {"abc", "", "z", "abc"},
      {"abc", "b", nullptr, "ac"},             // null replacement counts as empty
      {nullptr, "a", "b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    EXPECT_EQ(replaceAll(c.text, c.search, c.replacement), c.expected);
  }
}

TEST(TextTests, ReplaceAllWideKeepsNonAscii) {
  EXPECT_EQ(replaceAllWide(u"語言-語言", u"語", u"话"), u"话言-话言");
  EXPECT_EQ(replaceAllWide(nullptr, u"a", u"b"), std::nullopt);
}

TEST(TextTests, SplitPathTable) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a//b/", {"a", "", "b", ""}},
      {"https://host:1/dir/page", {"https:", "", "host:1", "dir", "page"}},
      {"/", {"", ""}},
      {"/a", {"", "a"}},
      {"abc", {"abc"}},
      {"", {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    EXPECT_EQ(splitPath(c.text), c.pieces);
  }
}

TEST(TextTests, SplitAnyTable) {
  struct Case {
    const char* text;
    const char* separators;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"1.2.3", ".", {"1", "2", "3"}},
      {"..1..2.", ".", {"1", "2"}},
      {"a;b, c", ";, ", {"a", "b", "c"}},
      {"abc", "", {"abc"}},
      {"", ".", {}},
      {"...", ".", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitAny(c.text, c.separators), c.pieces);
  }
}

TEST(TextTests, LowerCopyTouchesAsciiOnly) {
  EXPECT_EQ(lowerCopy("AbC-Z09"), "abc-z09");
  EXPECT_EQ(lowerCopy("\xC3\x84"), "\xC3\x84");  // bytes of a non-ASCII letter stay as they are
}

}  // namespace
