#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PenwrightUtil/Digest.h"

namespace {

TEST(Sha512Hex, KnownAnswers) {
  struct Case {
    const char* text;
    const char* digest;
  };
  // FIPS 180-4 examples (one block, two blocks) and the empty text.
  const Case cases[] = {
      {"abc",
       "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
       "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "8E959B75DAE313DA8CF4F72814FC143F8F7779C6EB9F7FA17299AEADB6889018"
       "501D289E4900F7E4331B99DEC4B5433AC7D329EEB6DD26545E96E55B874BE909"},
      {"",
       "CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE"
       "47D0D13C5D85F2B0FF8318D2877EEC2F63B931BD47417A81A538327AF927DA3E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sha512Hex(c.text), c.digest);
  }
}

TEST(Sha512Hex, NullTextGivesNone) { EXPECT_EQ(sha512Hex(nullptr), std::nullopt); }

}  // namespace
