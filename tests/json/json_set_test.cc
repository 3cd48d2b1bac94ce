// Adding and replacing entries, and the typed readers.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "PenwrightUtil/Json.h"
#include "map_helpers.h"

namespace {

// Keys match without regard to case, so "ALPHA" replaces the value of "Alpha", and slot 0 keeps
// the stored spelling "Alpha" instead of taking the new one; the call returns 0.
TEST(JsonSet, ReplacesIgnoringCaseAndKeepsTheStoredKey) {
  MapPtr map = parse(R"({"Alpha":"1","beta":"2"})");
  ASSERT_TRUE(map);
  EXPECT_EQ(setJsonValue(map.get(), "ALPHA", "9"), 0);
  ASSERT_EQ(map->count, 2u);
  EXPECT_STREQ(map->entries[0].key, "Alpha");
  EXPECT_EQ(rawValue(map.get(), "alpha"), "9");
}

// After each addition the entries are sorted again in the parser's case-folded order, so
// "aardvark" comes before "beta" and "Mid" before "Zulu", although plain byte order would put the
// upper-case keys first.
TEST(JsonSet, AddsAndSortsAgain) {
  MapPtr map = parse(R"({"Mid":"1","beta":"2"})");
  ASSERT_TRUE(map);
  setJsonValue(map.get(), "aardvark", "0");
  setJsonValue(map.get(), "Zulu", "3");
  ASSERT_EQ(map->count, 4u);
  const char* expected[] = {"aardvark", "beta", "Mid", "Zulu"};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(map->entries[i].key, expected[i]);
  for (const char* key : expected) EXPECT_NE(rawValue(map.get(), key), kAbsent) << key;
}

// A null value still takes a slot: "k" keeps its slot with its value gone, and "fresh" gets a new
// slot, so count is 2 while both read as absent and findJsonSlot still finds "fresh".
TEST(JsonSet, NullValueStoresNoValue) {
  MapPtr map = emptyMap();
  setJsonValue(map.get(), "k", "v");
  setJsonValue(map.get(), "k", nullptr);
  setJsonValue(map.get(), "fresh", nullptr);
  EXPECT_EQ(map->count, 2u);
  EXPECT_EQ(rawValue(map.get(), "k"), kAbsent);
  EXPECT_EQ(rawValue(map.get(), "fresh"), kAbsent);
  EXPECT_GE(findJsonSlot(map.get(), "fresh"), 0);
}

// A null map or a null key returns 0, the same code a successful replacement gives, and adds
// nothing.
TEST(JsonSet, NullArgumentsAreReportedAndReturnZero) {
  MapPtr map = emptyMap();
  EXPECT_EQ(setJsonValue(nullptr, "k", "v"), 0);
  EXPECT_EQ(setJsonValue(map.get(), nullptr, "v"), 0);
  EXPECT_EQ(map->count, 0u);
}

// A map holds at most 128 entries: a new 129th key returns 0 and is dropped, while an existing key
// ("K77" matching "k77") can still be replaced.
TEST(JsonSet, FullMapKeepsItsEntries) {
  MapPtr map = emptyMap();
  for (int i = 0; i < 128; ++i) setJsonValue(map.get(), ("k" + std::to_string(i)).c_str(), "v");
  ASSERT_EQ(map->count, 128u);
  EXPECT_EQ(setJsonValue(map.get(), "one-too-many", "x"), 0);
  EXPECT_EQ(map->count, 128u);
  EXPECT_EQ(rawValue(map.get(), "one-too-many"), kAbsent);
  setJsonValue(map.get(), "K77", "replaced");  // replacing still works
  EXPECT_EQ(rawValue(map.get(), "k77"), "replaced");
}

// The code is written as signed decimal text under "result", replacing the one before, so four
// calls leave one entry; INT32_MIN shows the full negative range is kept.
TEST(JsonSet, ResultIsDecimalText) {
  MapPtr map = emptyMap();
  for (int32_t code : {0, 61005, -1, INT32_MIN}) {
    EXPECT_EQ(setJsonResult(map.get(), code), 0);
    EXPECT_EQ(rawValue(map.get(), "result"), std::to_string(code));
  }
  EXPECT_EQ(map->count, 1u);
}

// All three readers follow one rule: "true" or "false" in any case gives 1 or 0; otherwise leading
// spaces and a sign are taken and base-10 digits are read up to the first other character ("12.9"
// gives 12, "0x10" gives 0), clamped to the int32 range. Text without a leading number, and a
// missing key, give 0.
TEST(JsonRead, NumbersFromText) {
  struct Case {
    const char* text;
    int32_t number;
  };
  const Case cases[] = {
      {"true", 1},         {"TRUE", 1},      {"False", 0},     {"42", 42},          {"  -7x", -7},
      {"+3", 3},           {"abc", 0},       {"", 0},          {"0x10", 0},         {"12.9", 12},
      {"99999999999", INT32_MAX},            {"-99999999999", INT32_MIN},           {"true1", 0},
  };
  for (const Case& c : cases) {
    MapPtr map = emptyMap();
    setJsonValue(map.get(), "PenwrightMode", c.text);
    setJsonValue(map.get(), "TimeOut", c.text);
    setJsonValue(map.get(), "other", c.text);
    EXPECT_EQ(getPenwrightMode(map.get()), c.number) << c.text;
    EXPECT_EQ(getJsonTimeout(map.get()), c.number) << c.text;
    EXPECT_EQ(getJsonNumber(map.get(), "OTHER"), c.number) << c.text;
  }
  MapPtr empty = emptyMap();
  EXPECT_EQ(getPenwrightMode(empty.get()), 0);
  EXPECT_EQ(getJsonTimeout(empty.get()), 0);
  EXPECT_EQ(getJsonNumber(empty.get(), "missing"), 0);
}

// Only "true" in any case counts; a trailing space, "1" or "yes" gives false. The reader works on
// the decoded value, so Base64 text means true only once the key's _PenwrightBase64Flag is set.
TEST(JsonRead, BoolsAfterDecoding) {
  struct Case {
    const char* text;
    bool value;
  };
  const Case cases[] = {{"true", true}, {"TRUE", true}, {"tRuE", true}, {"true ", false},
                        {"1", false},   {"yes", false}, {"", false}};
  for (const Case& c : cases) {
    MapPtr map = emptyMap();
    setJsonValue(map.get(), "flag", c.text);
    EXPECT_EQ(getJsonBool(map.get(), "flag"), c.value) << c.text;
  }
  MapPtr map = emptyMap();
  setJsonValue(map.get(), "flag", "dHJ1ZQ==");  // "true" in Base64
  EXPECT_FALSE(getJsonBool(map.get(), "flag"));
  setJsonValue(map.get(), "flag_PenwrightBase64Flag", "true");
  EXPECT_TRUE(getJsonBool(map.get(), "flag"));
  EXPECT_FALSE(getJsonBool(map.get(), "missing"));
}

}  // namespace
