// The parameter display in the log, and what it must never show.
#include <gtest/gtest.h>

#include <string>

#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/Log.h"
#include "log_capture.h"
#include "map_helpers.h"

namespace {

// Every captured line starts with the test tag and the Normal level.
constexpr const char* kLine = "[test][Normal] ";

TEST(JsonDisplay, MasksSecretLookingKeys) {
  struct Case {
    const char* key;
    const char* value;
    const char* shownValue;
  };
  const Case cases[] = {
      {"UserPassword", "hunter22", "********"},
      {"bPIN", "pin-7f3a", "********"},
      {"newPw", "abc", "***"},
      {"Penwright_share_secret", "0123456789abcdef0123456789abcdef", "********************************"},
      {"x_PenwrightFlag", "true", "true"},
      {"Comment", "visible text", "visible text"},
      {"Data", "hidden by flag", "**************"},
      {"Data_PenwrightHide", "TRUE", "TRUE"},
      {"Other", "kept", "kept"},
      {"Other_PenwrightHide", "yes", "yes"},
      {"Blank", "", ""},
  };
  // A masked value becomes one star per character, so hunter22 gives eight. Keys naming a
  // password, PIN, pw or the share secret are masked. Data is masked because Data_PenwrightHide is
  // TRUE, while Other_PenwrightHide set to yes leaves Other visible. The flags themselves are
  // shown.
  LogCapture log;
  MapPtr map = emptyMap();
  for (const Case& c : cases) setJsonValue(map.get(), c.key, c.value);
  displayParameters(map.get());

  EXPECT_EQ(log.count("[test][Normal] = DISPLAY PARAMETER ===== start ====="), 1u);
  EXPECT_EQ(log.count("[test][Normal] = DISPLAY PARAMETER ===== end ====="), 1u);
  for (const Case& c : cases) {
    // Each key line must appear exactly once, so a value is neither repeated nor shown both masked
    // and in clear.
    std::string line = std::string(kLine) + c.key + ": " + c.shownValue;
    EXPECT_EQ(log.count(line), 1u) << line;
  }
  // Even half of the share secret is enough to fail the test, so no part of it may leak.
  for (const char* secret : {"hunter22", "pin-7f3a", "0123456789abcdef", "hidden by flag"}) {
    EXPECT_FALSE(log.contains(secret)) << secret;
  }
}

TEST(JsonDisplay, ShareSecretIsMaskedInAnyLetterCase) {
  LogCapture log;
  // The upper-case key is masked too, and its 12-character value becomes 12 stars.
  MapPtr map = parse(R"({"PENWRIGHT_SHARE_SECRET":"s3cr3t-value"})");
  ASSERT_TRUE(map);
  displayParameters(map.get());
  EXPECT_TRUE(log.contains("PENWRIGHT_SHARE_SECRET: ************"));
  EXPECT_FALSE(log.contains("s3cr3t-value"));
}

TEST(JsonDisplay, BinaryAndEmptySlots) {
  LogCapture log;
  MapPtr map = emptyMap();
  setJsonValue(map.get(), "bin", nullptr);
  setJsonValue(map.get(), "nothing", nullptr);
  unsigned char byte = 7;
  map->entries[findJsonSlot(map.get(), "bin")].binary = &byte;
  map->entries[findJsonSlot(map.get(), "bin")].binaryLength = 1;
  displayParameters(map.get());
  // Binary data is never printed, only marked. A slot with a null value shows as [empty] here,
  // whereas the reply body skips it.
  EXPECT_TRUE(log.contains("[test][Normal] bin: [binary_value]"));
  EXPECT_TRUE(log.contains("[test][Normal] nothing: [empty]"));
  map->entries[findJsonSlot(map.get(), "bin")].binary = nullptr;
}

TEST(JsonDisplay, NothingWhileLoggingIsOff) {
  LogCapture log;
  // With logging off, nothing from the display reaches the capture, not even the start marker.
  logOff();
  MapPtr map = parse(R"({"a":"1"})");
  displayParameters(map.get());
  EXPECT_FALSE(log.contains("DISPLAY PARAMETER"));
}

// A hide flag that is itself encrypted makes the display decode an encrypted
// value, which displays the map again; that must not recurse.
TEST(JsonDisplay, EncryptedHideFlagDoesNotRecurse) {
  LogCapture log;
  MapPtr map = emptyMap();
  setJsonValue(map.get(), "X", "value");
  setJsonValue(map.get(), "X_PenwrightHide", "00");
  setJsonValue(map.get(), "X_PenwrightHide_PenwrightEncryptFlag", "true");
  displayParameters(map.get());
  // One start marker and one end marker mean the display ran only once, and did not run again
  // while decoding the flag.
  EXPECT_EQ(log.count("===== start ====="), 1u);
  EXPECT_EQ(log.count("===== end ====="), 1u);
}

}  // namespace
