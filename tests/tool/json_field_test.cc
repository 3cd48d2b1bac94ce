#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PenwrightUtil/Text.h"
#include "tool_sandbox.h"

namespace {

constexpr const char* kMessage =
    R"({"From":"ORBIXKESTRELPenwrightMonitor.exe","To":"ORBIXKESTRELPenwrightMain.exe",)"
    R"("Instruction":"PenwrightInstruction_Stop","Time":"1a2b","Count":12,"Quote":"say \"hi\"\n"})";

TEST(ExtractJsonField, Table) {
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"from", "ORBIXKESTRELPenwrightMonitor.exe"},  // keys compared without case
      {"TO", "ORBIXKESTRELPenwrightMain.exe"},
      {"Instruction", "PenwrightInstruction_Stop"},
      {"Count", "12"},                               // a primitive comes back raw
      {"Quote", "say \"hi\"\\n"},                    // only \" is undone
      {"Missing", std::nullopt},
      {"ORBIXKESTRELPenwrightMain.exe", std::nullopt},  // values are not keys
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key != nullptr ? c.key : "(null)");
    EXPECT_EQ(extractJsonField(kMessage, c.key), c.value);
  }
}

TEST(ExtractJsonField, FirstEqualKeyWins) {
  EXPECT_EQ(extractJsonField(R"({"a":"1","A":"2"})", "a"), "1");
}

TEST(ExtractJsonField, BadInputGivesNone) {
  EXPECT_EQ(extractJsonField("", "a"), std::nullopt);
  EXPECT_EQ(extractJsonField("{", "a"), std::nullopt);
  EXPECT_EQ(extractJsonField(R"({"a":"1")", "a"), std::nullopt);  // unterminated
  EXPECT_EQ(extractJsonField("\"a\"", "a"), std::nullopt);       // one token only
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":\"v\",";
  big += "\"last\":\"x\"}";
  EXPECT_EQ(extractJsonField(big.c_str(), "k0"), std::nullopt);   // more than 64 tokens
}

TEST(ExtractJsonField, NullTextIsLogged) {
  ToolSandbox box;
  EXPECT_EQ(extractJsonField(nullptr, "from"), std::nullopt);
  EXPECT_TRUE(box.logged("Parameter inputJSONObj is null at Tool:"));
}

}  // namespace
