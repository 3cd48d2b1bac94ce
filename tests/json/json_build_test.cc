// Serialising maps into reply bodies.
#include <gtest/gtest.h>

#include <string>

#include "PenwrightUtil/Base64.h"
#include "PenwrightUtil/Json.h"
#include "map_helpers.h"

namespace {

// Runs buildResultJson and passes the result through shown, so a null map compares against
// kAbsent.
std::string build(const PenwrightJsonMap* map) { return shown(buildResultJson(map)); }

TEST(JsonBuild, EmptyMapsGiveBraces) {
  MapPtr empty = emptyMap();
  EXPECT_EQ(build(empty.get()), "{}");
  // A body that is an array still parses to a map, but one with no entries.
  MapPtr fromArray = parse(R"(["x"])");
  EXPECT_EQ(build(fromArray.get()), "{}");
  EXPECT_EQ(build(nullptr), kAbsent);
}

TEST(JsonBuild, ResultZero) {
  MapPtr map = emptyMap();
  setJsonResult(map.get(), 0);
  // The result is stored as the text 0, whose base64 form is MA==.
  EXPECT_EQ(build(map.get()), R"({"result": "MA=="})");
}

TEST(JsonBuild, SlotsInOrderSeparatedByCommaAndSpace) {
  MapPtr map = emptyMap();
  setJsonValue(map.get(), "SessionID", "abc");
  setJsonValue(map.get(), "result", "hi");
  setJsonValue(map.get(), "Empty", "");
  setJsonValue(map.get(), "NoValue", nullptr);
  // Slots come out in case-insensitive key order, not the order they were set. Values are base64
  // (hi is aGk=, abc is YWJj), an empty value stays empty, and the slot with a null value is left
  // out.
  EXPECT_EQ(build(map.get()), R"({"Empty": "", "result": "aGk=", "SessionID": "YWJj"})");
}

TEST(JsonBuild, BinaryOnlySlotsAreSkipped) {
  MapPtr map = emptyMap();
  setJsonValue(map.get(), "bin", nullptr);
  unsigned char byte = 1;
  // The byte belongs to the test, so the pointer is cleared again before the map is freed.
  map->entries[0].binary = &byte;
  map->entries[0].binaryLength = 1;
  EXPECT_EQ(build(map.get()), "{}");
  map->entries[0].binary = nullptr;
}

TEST(JsonBuild, ValuesSurviveARoundTrip) {
  const char* values[] = {"plain", "quote \" and \\ backslash", "line\nfeed", "\xE4\xB8\xAD\xE6\x96\x87", "{}"};
  MapPtr map = emptyMap();
  for (int i = 0; i < 5; ++i) setJsonValue(map.get(), ("k" + std::to_string(i)).c_str(), values[i]);
  // Quotes, backslashes, newlines, UTF-8 and braces all survive because values are written as
  // base64; the parsed body is decoded back for comparison.
  SecureText text = buildResultJson(map.get());
  ASSERT_TRUE(text);
  MapPtr back = parse(text.c_str());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->count, 5u);
  for (int i = 0; i < 5; ++i) {
    std::string key = "k" + std::to_string(i);
    SecureText decoded = base64Decode(findJsonValue(back.get(), key.c_str()).c_str());
    EXPECT_EQ(shown(decoded), values[i]) << key;
  }
}

}  // namespace
