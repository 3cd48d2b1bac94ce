/*
 * Tests the GUID text form from com/guid.h. guidToString writes the braced, dashed, upper-case hex
 * form, and guidFromString reads that exact form in either letter case and refuses every other
 * shape listed. Equality is checked by flipping single bits in Data3 and in the last Data4 byte.
 */
#include "com/guid.h"

#include <gtest/gtest.h>

namespace {

// Fields map straight onto the text: Data1 gives the first eight digits, and Data2 and Data3 give
// the next two groups. The first two Data4 bytes make the fourth group and the other six the last.
constexpr GUID kSample = {0xC55E212B, 0x0F1B, 0x4C91, {0xBB, 0x31, 0x53, 0x45, 0xE9, 0xD2, 0x46, 0xD4}};

TEST(Guid, TextIsBracedUpperCase) {
  EXPECT_EQ(com::guidToString(kSample), "{C55E212B-0F1B-4C91-BB31-5345E9D246D4}");
  EXPECT_EQ(com::guidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
}

TEST(Guid, TextRoundTripsInEitherCase) {
  for (const char* text : {"{C55E212B-0F1B-4C91-BB31-5345E9D246D4}", "{c55e212b-0f1b-4c91-bb31-5345e9d246d4}"}) {
    std::optional<GUID> id = com::guidFromString(text);
    ASSERT_TRUE(id.has_value()) << text;
    EXPECT_TRUE(*id == kSample) << text;
    EXPECT_EQ(com::guidToString(*id), "{C55E212B-0F1B-4C91-BB31-5345E9D246D4}");
  }
  // Round-tripping a well-known interface ID checks that parsing undoes guidToString for a second
  // value, not just for the sample.
  std::optional<GUID> dispatch = com::guidFromString(com::guidToString(IID_IDispatch));
  ASSERT_TRUE(dispatch.has_value());
  EXPECT_TRUE(IsEqualGUID(*dispatch, IID_IDispatch));
}

TEST(Guid, OtherFormsAreRefused) {
  // Each entry breaks one rule of the accepted form: length, braces, dash positions, hex digits,
  // or no sign or blanks.
  for (const char* text : {
           "",
           "C55E212B-0F1B-4C91-BB31-5345E9D246D4",     // no braces
           "{C55E212B-0F1B-4C91-BB31-5345E9D246D4",    // one brace
           "(C55E212B-0F1B-4C91-BB31-5345E9D246D4)",   // wrong brackets
           "{C55E212B-0F1B-4C91-BB31-5345E9D246D}",    // a digit short
           "{C55E212B-0F1B-4C91-BB31-5345E9D246D44}",  // a digit too many
           "{C55E212B0-F1B-4C91-BB31-5345E9D246D4}",   // dash moved
           "{C55E212B-0F1B-4C91-BB315345E9D246D4-}",   // dash moved to the end
           "{C55E212G-0F1B-4C91-BB31-5345E9D246D4}",   // not hex
           "{C55E212B-0F1B-4C91-BB31-5345E9D246 4}",   // blank
           "{+55E212B-0F1B-4C91-BB31-5345E9D246D4}",   // sign
           " {C55E212B-0F1B-4C91-BB31-5345E9D246D4}",  // leading blank
       }) {
    EXPECT_FALSE(com::guidFromString(text).has_value()) << "'" << text << "'";
  }
}

TEST(Guid, EqualityLooksAtEveryField) {
  GUID other = kSample;
  EXPECT_TRUE(other == kSample);
  // Flipping the lowest bit of one late field at a time shows that equality does not stop after
  // the first fields.
  other.Data4[7] ^= 1;
  EXPECT_FALSE(other == kSample);
  other = kSample;
  other.Data3 ^= 1;
  EXPECT_FALSE(other == kSample);
}

}  // namespace
