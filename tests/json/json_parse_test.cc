// Turning request bodies into maps.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "PenwrightUtil/Json.h"
#include "log_capture.h"
#include "map_helpers.h"

namespace {

std::string pairsBody(int pairs) {
  std::string body = "{";
  for (int i = 0; i < pairs; ++i) {
    if (i) body += ",";
    body += "\"k" + std::to_string(i) + "\":\"v" + std::to_string(i) + "\"";
  }
  return body + "}";
}

std::vector<std::string> keysOf(const PenwrightJsonMap* map) {
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < map->count; ++i) keys.emplace_back(map->entries[i].key);
  return keys;
}

TEST(JsonParse, SortsKeysIgnoringCaseAndKeepsTheSource) {
  const std::string body = R"({"b":"2","A":"1"})";
  MapPtr map = parse(body);
  ASSERT_TRUE(map);
  ASSERT_EQ(map->count, 2u);
  EXPECT_STREQ(map->entries[0].key, "A");
  EXPECT_STREQ(map->entries[1].key, "b");
  EXPECT_EQ(rawValue(map.get(), "a"), "1");
  EXPECT_EQ(rawValue(map.get(), "B"), "2");
  ASSERT_NE(map->source, nullptr);
  EXPECT_EQ(std::string(map->source), body);
}

TEST(JsonParse, OrderFoldsLettersAndPutsPrefixesFirst) {
  MapPtr map = parse(R"({"Zeta":"1","beta2":"2","ALPHA1":"3","Beta":"4","alpha":"5","_x":"6","a_":"7"})");
  ASSERT_TRUE(map);
  // Letters fold to lower case, so "_" (0x5F) sorts before every letter.
  EXPECT_EQ(keysOf(map.get()),
            (std::vector<std::string>{"_x", "a_", "alpha", "ALPHA1", "Beta", "beta2", "Zeta"}));
}

TEST(JsonParse, HoldsExactly128Pairs) {
  MapPtr full = parse(pairsBody(128));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->count, 128u);
  for (int i = 0; i < 128; ++i) {
    std::string key = "K" + std::to_string(i);
    EXPECT_EQ(rawValue(full.get(), key.c_str()), "v" + std::to_string(i)) << key;
  }
  EXPECT_FALSE(parse(pairsBody(129)));
}

TEST(JsonParse, RejectsBadBodies) {
  const std::vector<std::string> bodies = {
      "",                        // nothing
      "{}",                      // one token only
      "\"lonely\"",              // one token only
      "{\"a\":\"b\"",            // object left open
      "{\"a\":\"b\"]",           // mismatched bracket
      "{\"a\":\"b\"}}",          // unmatched closing bracket
      "{\"a\":\"b\\q\"}",        // unknown escape
      "{\"a\":\"\\u12G4\"}",     // bad hex digit
      "{\"a\":\"unterminated}",  // string left open
      "{\"a\":b\x01}",           // control character in an unquoted value
  };
  for (const std::string& body : bodies) EXPECT_FALSE(parse(body)) << body;
  EXPECT_EQ(parseJsonMap(nullptr), nullptr);
}

TEST(JsonParse, ErrorIsLoggedWithoutTheBody) {
  LogCapture log;
  EXPECT_FALSE(parse(R"({"bPIN":"8642-secret")"));
  EXPECT_TRUE(log.contains("[test][Error] jsmn parse error"));
  EXPECT_TRUE(log.contains("[test][Error] Error json: "));
  EXPECT_FALSE(log.contains("8642-secret"));
}

TEST(JsonParse, ArrayBodyGivesAnEmptyMap) {
  MapPtr map = parse(R"(["only"])");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->count, 0u);
  EXPECT_EQ(rawValue(map.get(), "only"), kAbsent);
  EXPECT_EQ(rawValue(map.get(), ""), kAbsent);
}

TEST(JsonParse, PairsAreCountedFromTheEnd) {
  struct Case {
    const char* body;
    std::vector<std::pair<std::string, std::string>> entries;  // in slot order
  };
  const std::vector<Case> cases = {
      {R"({"k":true})", {{"k", "true"}}},
      {R"({"k":12})", {{"k", "12"}}},
      {R"({"k":null,"e":""})", {{"e", ""}, {"k", "null"}}},
      // A nested object yields its own pairs and its raw text as the value.
      {R"({"k":{"a":"b"}})", {{"a", "b"}, {"k", R"({"a":"b"})"}}},
      // An array shifts the pairing: tokens x,1,arr,[...],p,q,r pair as
      // (q,r), ([...],p), (1,arr); token x is left over.
      {R"({"x":"1","arr":["p","q","r"]})", {{"1", "arr"}, {R"(["p","q","r"])", "p"}, {"q", "r"}}},
  };
  for (const Case& c : cases) {
    MapPtr map = parse(c.body);
    ASSERT_TRUE(map) << c.body;
    ASSERT_EQ(map->count, c.entries.size()) << c.body;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_STREQ(map->entries[i].key, c.entries[i].first.c_str()) << c.body;
      ASSERT_NE(map->entries[i].value, nullptr) << c.body;
      EXPECT_STREQ(map->entries[i].value, c.entries[i].second.c_str()) << c.body;
    }
  }
}

TEST(JsonParse, DecodesOnlyTheEscapesPagesUse) {
  struct Case {
    std::string written;  // between the quotes of the body
    std::string stored;
  };
  const std::vector<Case> cases = {
      {R"(a\\nb)", "a\\\nb"},             // the "\n" after the first backslash is decoded
      {R"(C:\\x)", R"(C:\\x)"},            // two backslashes stay two
      {R"(\u0041)", R"(\u0041)"},          // other \u sequences stay text
      {R"(\u000F)", R"(\u000F)"},          // upper-case hex is not matched
      {R"(\u000f\u000e\u001b)", "\x0f\x0e\x1b"},
      {R"(\r\n\t)", "\r\n\t"},
      {R"(say \"hi\")", "say \"hi\""},
      {R"(a\/b\b\f)", R"(a\/b\b\f)"},
      {R"(\\u000f)", "\\\x0f"},            // the escape after the first backslash
      {R"(\\rn)", "\\\rn"},                // steps run one after the other
      {"", ""},
  };
  for (const Case& c : cases) {
    MapPtr map = parse("{\"k\":\"" + c.written + "\"}");
    ASSERT_TRUE(map) << c.written;
    EXPECT_EQ(rawValue(map.get(), "k"), c.stored) << c.written;
  }
}

TEST(JsonParse, KeysKeepTheirEscapes) {
  MapPtr map = parse(R"({"a\nb":"1"})");
  ASSERT_TRUE(map);
  ASSERT_EQ(map->count, 1u);
  EXPECT_STREQ(map->entries[0].key, R"(a\nb)");
}

}  // namespace
