// File names, level tags and the head of a line.
#include "PenwrightUtil/LogFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const platform::LocalTime kJuly1{2024, 7, 1, 14, 13, 41, 123};

struct NameCase {
  const char* base;
  int32_t index;
  const char* expected;
};

TEST(LogFileName, DateAndIndexGoBeforeTheExtension) {
  const NameCase cases[] = {
      {"/logs/svc.txt", 0, "/logs/svc_20240701.txt"},
      {"/logs/svc.txt", 1, "/logs/svc_20240701_1.txt"},
      {"/logs/svc.txt", 12, "/logs/svc_20240701_12.txt"},
      {"/logs/trace", 0, "/logs/trace_20240701"},
      {"/logs/trace", 1, "/logs/trace_20240701_1"},
      {"/logs/a.b.log", 0, "/logs/a.b_20240701.log"},
      {"svc.log", 2, "svc_20240701_2.log"},
      {"QXLog.log", 0, "QXLog_20240701.log"},
      // A dot in a folder name is no extension.
      {"/home/u/.cache/trace", 0, "/home/u/.cache/trace_20240701"},
      {"/home/u/.cache/trace", 3, "/home/u/.cache/trace_20240701_3"},
      {"/var/log.d/svc.txt", 0, "/var/log.d/svc_20240701.txt"},
      // A negative index is not written.
      {"/logs/svc.txt", -4, "/logs/svc_20240701.txt"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(logFileName(c.base, kJuly1, c.index), c.expected) << c.base << " " << c.index;
  }
  EXPECT_EQ(logFileName("/logs/svc.txt", platform::LocalTime{2025, 12, 31, 0, 0, 0, 0}, 0),
            "/logs/svc_20251231.txt");
}

// The base is 1 + 122 + 4 = 127 bytes. The full name would be "/" + 122 'a' + "_20240701_5.log",
// which is 123 + 15 = 138 bytes. Cutting it to 127 keeps only the first four bytes of the suffix,
// "_202", so the date and the extension are lost.
TEST(LogFileName, CutTo127Bytes) {
  std::string base = "/" + std::string(122, 'a') + ".log";  // 127 bytes
  std::string name = logFileName(base, kJuly1, 5);
  EXPECT_EQ(name.size(), 127u);
  EXPECT_EQ(name, "/" + std::string(122, 'a') + "_202");
}

// With the date inserted, each base grows past 127 bytes. Its second three-byte euro sign then
// straddles the cut, ends at it, or starts at it, and in all three cases the result is the first
// euro sign with no date.
TEST(LogFileName, CutNeverSplitsAUtf8Character) {
  const std::string euro = "\xE2\x82\xAC";
  // Byte 127 (the first one dropped) lands inside, at the end of, and at the
  // start of the second euro sign.
  const std::pair<size_t, std::string> cases[] = {
      {122, "/" + std::string(122, 'a') + euro},
      {121, "/" + std::string(121, 'a') + euro},
      {123, "/" + std::string(123, 'a') + euro},
  };
  for (const auto& [fill, expected] : cases) {
    std::string base = "/" + std::string(fill, 'a') + euro + euro;
    EXPECT_EQ(logFileName(base, kJuly1, 0), expected) << fill;
  }
}

// cutUtf8 keeps at most the given number of bytes, then drops a trailing multibyte character that
// would be left incomplete. A two-byte character cut after one byte leaves "a", and a four-byte
// character under a limit of 3 leaves nothing.
TEST(CutUtf8, KeepsWholeCharactersOnly) {
  EXPECT_EQ(cutUtf8("abc", 5), "abc");
  EXPECT_EQ(cutUtf8("abc", 2), "ab");
  EXPECT_EQ(cutUtf8("a\xC3\xA9", 2), "a");
  EXPECT_EQ(cutUtf8("a\xC3\xA9", 3), "a\xC3\xA9");
  EXPECT_EQ(cutUtf8("a\xE2\x82\xAC", 3), "a");
  EXPECT_EQ(cutUtf8("\xF0\x9F\x98\x80z", 3), "");
  EXPECT_EQ(cutUtf8("\xF0\x9F\x98\x80z", 4), "\xF0\x9F\x98\x80");
}

// Levels 1 to 5 get their own tag, and any level above 5 shares the debug tag. Zero and negative
// levels give an empty tag.
TEST(LogLevelTag, SevenCharactersPerLevel) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, ""},          {1, "[FATAL]"}, {2, "[ERROR]"}, {3, "[WARN ]"}, {4, "[INFO ]"},
      {5, "[DEBUG]"},   {6, "[DEBUG]"}, {100, "[DEBUG]"}, {-1, ""},
  };
  for (const auto& [level, tag] : cases) EXPECT_STREQ(logLevelTag(level), tag) << level;
}

// The head is the stamp, the tag, then two numbers in brackets, each written as exactly five
// digits: 1234 becomes 01234, and 123456 and 4000001 keep their last five digits. An empty tag
// leaves two spaces.
TEST(LogLineHead, StampTagAndNumbers) {
  EXPECT_EQ(logLineHead(kJuly1, 5, 1234, 5678), "2024-07-01 14:13:41.123 [DEBUG] [01234-05678] ");
  EXPECT_EQ(logLineHead(kJuly1, 3, 123456, 4000001), "2024-07-01 14:13:41.123 [WARN ] [23456-00001] ");
  EXPECT_EQ(logLineHead(platform::LocalTime{2024, 1, 2, 3, 4, 5, 6}, 0, 7, 8),
            "2024-01-02 03:04:05.006  [00007-00008] ");
}

}  // namespace
