/*
 * Checks the BSTR functions from com/bstr.h against the BSTR layout: a 32-bit byte count stored
 * just before the returned pointer, then the UTF-16 characters, then a zero terminator. The tests
 * tell the null (absent) string apart from the empty one and cover embedded zeros and byte lengths
 * that are not whole characters. They also cover lengths too large to allocate, com::copyString
 * and com::secureFreeString.
 */
#include "com/bstr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Reads the four bytes just before the characters, where the byte count sits; memcpy copies them
// without an unaligned or type-punned load.
uint32_t storedPrefix(BSTR text) {
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<const char*>(text) - sizeof length, sizeof length);
  return length;
}

TEST(Bstr, CopyKeepsLengthPrefixAndTerminator) {
  // Five UTF-16 units, since é is a single unit, so the prefix holds 5 × 2 = 10 bytes.
  BSTR text = SysAllocString(u"h\u00e9llo");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(SysStringByteLen(text), 10u);
  EXPECT_EQ(storedPrefix(text), 10u);
  EXPECT_EQ(std::u16string(text), u"h\u00e9llo");
  EXPECT_EQ(text[5], u'\0');
  SysFreeString(text);
}

TEST(Bstr, NullIsTheAbsentString) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  com::secureFreeString(nullptr);
}

TEST(Bstr, EmptyIsNotAbsent) {
  BSTR text = SysAllocString(u"");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 0u);
  EXPECT_EQ(text[0], u'\0');
  SysFreeString(text);
}

TEST(Bstr, LengthCountsEmbeddedZerosAndNullSourceIsZeroFilled) {
  // The length is given, so the zero at index 1 is content and the count stays 3; a terminator
  // still follows at index 3.
  BSTR embedded = SysAllocStringLen(u"a\0b", 3);
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(SysStringLen(embedded), 3u);
  EXPECT_EQ(embedded[2], u'b');
  EXPECT_EQ(embedded[3], u'\0');
  SysFreeString(embedded);

  // With no source, all four characters and the terminator come out zero.
  BSTR blank = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 4u);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(blank[i], u'\0') << i;
  SysFreeString(blank);
}

TEST(Bstr, OddByteLengthsKeepTheirBytes) {
  struct Case {
    UINT bytes;
    UINT characters;
  };
  // Characters are whole UTF-16 units, bytes / 2 rounded down: 7 bytes give 3 characters and 1
  // byte gives 0, while the byte length stays exactly as given.
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{3, 1}, Case{7, 3}}) {
    BSTR text = SysAllocStringByteLen("abcdefg", c.bytes);
    ASSERT_NE(text, nullptr) << c.bytes;
    EXPECT_EQ(SysStringByteLen(text), c.bytes);
    EXPECT_EQ(SysStringLen(text), c.characters);
    EXPECT_EQ(std::memcmp(text, "abcdefg", c.bytes), 0);
    // Two zero bytes follow the last byte, even at an odd offset.
    const char* raw = reinterpret_cast<const char*>(text);
    EXPECT_EQ(raw[c.bytes], 0);
    EXPECT_EQ(raw[c.bytes + 1], 0);
    SysFreeString(text);
  }
  BSTR zeros = SysAllocStringByteLen(nullptr, 5);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(SysStringByteLen(zeros), 5u);
  SysFreeString(zeros);
}

TEST(Bstr, ImpossibleLengthsAreRefused) {
  // Neither count fits in 32 bits once the prefix and terminator are added, so both calls return
  // null.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, CopyStringKeepsByteLengthAndReportsOnlyRealFailures) {
  // copyString reports failure through the flag, apart from its result: copying null gives null
  // and leaves failed false.
  bool failed = false;
  EXPECT_EQ(com::copyString(nullptr, &failed), nullptr);
  EXPECT_FALSE(failed);
  // A 3-byte source checks that the copy keeps the odd byte length rather than rounding it to
  // whole characters.
  BSTR odd = SysAllocStringByteLen("xyz", 3);
  BSTR copy = com::copyString(odd, &failed);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(failed);
  EXPECT_NE(copy, odd);
  EXPECT_EQ(SysStringByteLen(copy), 3u);
  EXPECT_EQ(std::memcmp(copy, "xyz", 3), 0);
  SysFreeString(copy);
  SysFreeString(odd);
}

TEST(Bstr, SecureFreeReleasesStringsOfEveryShape) {
  // The sanitizer build checks that each block is released exactly once.
  com::secureFreeString(SysAllocString(u"secret PIN 1234"));
  // The empty and odd-length strings cover a block with no characters and one whose byte count is
  // not a multiple of two.
  com::secureFreeString(SysAllocString(u""));
  com::secureFreeString(SysAllocStringByteLen("odd", 3));
}

}  // namespace
