// Finding values by key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "PenwrightUtil/Json.h"
#include "log_capture.h"
#include "map_helpers.h"

namespace {

// Upper-cases a key to check that lookup ignores letter case.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Every map size from 1 to 128: each key is found in either letter case, and
// keys that fall before, between and after the stored ones are not.
TEST(JsonLookup, BisectionFindsEveryKeyAtEverySize) {
  // A fixed seed keeps the shuffled order repeatable, while the body still lists keys out of
  // order, so lookup cannot rely on input order.
  std::mt19937 shuffle(7);
  for (int size = 1; size <= 128; ++size) {
    std::vector<int> order(size);
    for (int i = 0; i < size; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), shuffle);
    std::string body = "{";
    for (int i : order) {
      if (body.size() > 1) body += ",";
      // Keys m000, m002, m004, ...: the odd numbers fall between them.
      char key[16];
      // Keys are zero-padded to three digits, so text order equals numeric order; the largest key,
      // at size 128, is m254.
      std::snprintf(key, sizeof key, "m%03d", 2 * i);
      body += std::string("\"") + key + "\":\"" + std::to_string(i) + "\"";
    }
    body += "}";
    MapPtr map = parse(body);
    ASSERT_TRUE(map) << size;
    ASSERT_EQ(map->count, static_cast<uint32_t>(size));
    for (int i = 0; i < size; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "m%03d", 2 * i);
      ASSERT_EQ(rawValue(map.get(), key), std::to_string(i)) << "size " << size << " key " << key;
      ASSERT_EQ(rawValue(map.get(), upper(key).c_str()), std::to_string(i)) << "size " << size;
      std::snprintf(key, sizeof key, "m%03d", 2 * i + 1);
      // Odd-numbered keys sort between stored ones, so each one probes a gap in the bisection.
      ASSERT_EQ(rawValue(map.get(), key), kAbsent) << "size " << size << " key " << key;
    }
    // The empty key and a sort before every stored key, and z sorts after all of them. m is a
    // shorter prefix of every key, and m0000 sorts between m000 and m002.
    for (const char* miss : {"", "a", "m", "m0000", "z"}) {
      ASSERT_EQ(rawValue(map.get(), miss), kAbsent) << "size " << size << " key " << miss;
    }
  }
}

TEST(JsonLookup, LaterDuplicateWinsAndSetReplacesIt) {
  // k and K are both kept as entries (count 3), but lookup returns the later one, and setJsonValue
  // overwrites that slot instead of adding a new one.
  MapPtr map = parse(R"({"k":"first","other":"x","K":"second"})");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->count, 3u);
  EXPECT_EQ(rawValue(map.get(), "k"), "second");
  setJsonValue(map.get(), "k", "third");
  EXPECT_EQ(rawValue(map.get(), "K"), "third");
  EXPECT_EQ(map->count, 3u);
}

TEST(JsonLookup, BinaryValuesKeepTheirLength) {
  MapPtr map = emptyMap();
  setJsonValue(map.get(), "bin", nullptr);
  setJsonValue(map.get(), "none", nullptr);
  unsigned char bytes[] = {'a', 0, 'b', 0xFF};
  const int slot = findJsonSlot(map.get(), "bin");
  ASSERT_GE(slot, 0);
  // The binary bytes are attached directly. Lookups must return all four bytes, including the NUL
  // and 0xFF, rather than stopping at the NUL.
  map->entries[slot].binary = bytes;
  map->entries[slot].binaryLength = sizeof bytes;

  SecureText raw = findJsonValue(map.get(), "BIN");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw.view(), std::string_view("a\0b\xFF", 4));
  SecureText decoded = getJsonValue(map.get(), "bin");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.view(), std::string_view("a\0b\xFF", 4));
  // A slot with neither a value nor binary data counts as absent.
  EXPECT_EQ(rawValue(map.get(), "none"), kAbsent);

  map->entries[slot].binary = nullptr;  // the map does not own it
}

TEST(JsonLookup, NullArgumentsGiveAbsent) {
  MapPtr map = parse(R"({"a":"1"})");
  EXPECT_FALSE(findJsonValue(nullptr, "a"));
  EXPECT_FALSE(findJsonValue(map.get(), nullptr));
  EXPECT_FALSE(getJsonValue(nullptr, "a"));
  EXPECT_FALSE(getJsonValue(map.get(), nullptr));
  // findJsonSlot reports a missing or null key as -1.
  EXPECT_EQ(findJsonSlot(map.get(), nullptr), -1);
}

TEST(JsonLookup, MissingKeyWarningOnlyWithTheSwitchAndForOrdinaryKeys) {
  struct Case {
    const char* key;
    bool switchOn;
    bool warned;
  };
  // Without the switch, no key warns. With it on, x_PenwrightFlag and topuiWindow are exempt, but
  // TOPUI, which differs from topui only in case, still warns.
  const Case cases[] = {
      {"bPIN", false, false},
      {"bPIN", true, true},
      {"x_PenwrightFlag", true, false},
      {"topuiWindow", true, false},
      {"penwright_lower", true, true},  // the product word is matched in its exact case
      {"TOPUI", true, true},
  };
  LogCapture log;
  MapPtr map = parse(R"({"present":"1"})");
  for (const Case& c : cases) {
    // The check code and the switch are global, so each case resets them first and turns the
    // switch off again before checking the log.
    setJsonKeyCheckCode(0);
    setJsonMissingKeyWarning(c.switchOn);
    EXPECT_EQ(getJsonMissingKeyWarning(), c.switchOn);
    EXPECT_FALSE(getJsonValue(map.get(), c.key));
    setJsonMissingKeyWarning(false);
    std::string line = std::string("[test][Warning] Json map key not found: ") + c.key;
    EXPECT_EQ(log.count(line), c.warned ? 1u : 0u) << c.key;
    // A warning also sets the key-check code to kJsonKeyCheckMissing; without a warning the code
    // stays at the 0 set above.
    EXPECT_EQ(getJsonKeyCheckCode(), c.warned ? kJsonKeyCheckMissing : 0) << c.key;
  }
  // A key that is present never counts as missing.
  setJsonMissingKeyWarning(true);
  // The key is found in another letter case, so no warning is written even with the switch on.
  EXPECT_EQ(decodedValue(map.get(), "PRESENT"), "1");
  setJsonMissingKeyWarning(false);
  EXPECT_FALSE(log.contains("not found: PRESENT"));
}

}  // namespace
