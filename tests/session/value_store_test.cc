// The shared value store: lifetimes with sliding expiry, the 16 slots and
// their sweep, the origin check, channel names without letter case.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "PenwrightSession/PenwrightValue.h"
#include "session_sandbox.h"

using namespace sessiontest;

namespace {

// Time source for the store once SetUp installs fakeClock; tests move time by changing fakeNow in
// seconds, while lifetimes passed to storePenwrightValue count in minutes, as the traced expiries
// below show.
std::atomic<int64_t> fakeNow{1'700'000'000};
int64_t fakeClock() { return fakeNow.load(); }

class ValueStore : public SessionSandbox {
 protected:
  // Resets fakeNow and installs the clock before every test, so each starts at the same instant
  // whatever earlier tests advanced.
  void SetUp() override {
    SessionSandbox::SetUp();
    fakeNow = 1'700'000'000;
    setPenwrightValueClock(fakeClock);
  }

  static std::string read(const char* channel, const char* origin = kOrigin) {
    SecureText value = readPenwrightValue(channel, origin);
    return value ? std::string(value.view()) : "<none>";
  }
};

// Two entries split by ';'; the leading dot on the second lets hosts below partner.example read
// the value, as ForeignOriginReadsNothing shows.
constexpr const char* kDomains = "bank.example;.partner.example";

TEST_F(ValueStore, LifetimeZeroNeverExpires) {
  ASSERT_EQ(storePenwrightValue("c", kDomains, 0, "value one"), 0);
  // Ten years ahead: lifetime 0 is stored with no expiry at all.
  fakeNow += 10 * 365 * 24 * 3600;
  EXPECT_EQ(read("c"), "value one");
  EXPECT_TRUE(logHas("PenwrightValue: No expired time"));
}

TEST_F(ValueStore, EveryReadRestartsTheLifetime) {
  const int64_t start = fakeNow;
  ASSERT_EQ(storePenwrightValue("c", kDomains, 1, "v"), 0);
  // Lifetime 1 is 60 s: a read at start+30 moves the expiry to 30+60 = start+90, not to the first
  // start+60.
  fakeNow = start + 30;
  EXPECT_EQ(read("c"), "v");
  EXPECT_TRUE(logHas("PenwrightValue update expired_time: " + std::to_string(static_cast<int32_t>(start + 90))));
  fakeNow = start + 90;  // exactly the new expiry: still valid
  EXPECT_EQ(read("c"), "v");
  // The read at start+90 restarted the lifetime again, to start+150, so only start+151 lies past
  // it.
  fakeNow = start + 90 + 61;
  EXPECT_EQ(read("c"), "");
  EXPECT_TRUE(logHas("PenwrightValue: Timeout"));
  // The expired value stays expired (the failed read did not extend it).
  EXPECT_EQ(read("c"), "");
}

TEST_F(ValueStore, SeventeenthChannelIsRefusedWhileAllAreAlive) {
  for (int i = 0; i < kValueSlotCount; ++i) {
    ASSERT_EQ(storePenwrightValue(("c" + std::to_string(i)).c_str(), kDomains, 5, "v"), 0) << i;
  }
  // Four minutes into five-minute lifetimes nothing has expired, so the full store has nothing to
  // sweep.
  fakeNow += 4 * 60;
  EXPECT_EQ(storePenwrightValue("c16", kDomains, 5, "v"), kValueStoreFull);
  EXPECT_TRUE(logHas("PenwrightValue: Full"));
  for (int i = 0; i < kValueSlotCount; ++i) EXPECT_EQ(read(("c" + std::to_string(i)).c_str()), "v") << i;
}

TEST_F(ValueStore, FullStoreSweepsExpiredAndLifetimeZeroSlots) {
  for (int i = 0; i < kValueSlotCount; ++i) {
    // Slot 7 gets lifetime 0, the only slot the sweep may take while the others are within their
    // five minutes.
    int lifetime = i == 7 ? 0 : 5;
    ASSERT_EQ(storePenwrightValue(("c" + std::to_string(i)).c_str(), kDomains, lifetime, "v"), 0);
  }
  EXPECT_EQ(storePenwrightValue("newcomer", kDomains, 5, "n"), 0);
  EXPECT_EQ(read("newcomer"), "n");
  EXPECT_EQ(read("c7"), "");
  EXPECT_TRUE(logHas("PenwrightValue no current channelc7"));
  EXPECT_EQ(read("c6"), "v");

  // Once their time is up, the others go too.
  fakeNow += 6 * 60;
  // Six minutes on, the remaining five-minute channels have expired, and the new store finds room
  // among them.
  EXPECT_EQ(storePenwrightValue("later", kDomains, 5, "l"), 0);
  EXPECT_EQ(read("later"), "l");
  EXPECT_EQ(read("c0"), "");
}

TEST_F(ValueStore, ForeignOriginReadsNothing) {
  ASSERT_EQ(storePenwrightValue("c", kDomains, 0, "v"), 0);
  EXPECT_EQ(read("c", "https://evil.example"), "");
  EXPECT_TRUE(logHas("PenwrightValue url check fail"));
  EXPECT_EQ(read("c", "https://www.partner.example"), "v");
  EXPECT_EQ(read("c", "not an origin"), "");
}

TEST_F(ValueStore, ChannelNamesIgnoreLetterCase) {
  ASSERT_EQ(storePenwrightValue("Ticket", kDomains, 5, "first"), 0);
  ASSERT_EQ(storePenwrightValue("TICKET", kDomains, 5, "second"), 0);
  EXPECT_EQ(read("ticket"), "second");
  // The overwrite used the same slot: 15 more channels still fit.
  for (int i = 1; i < kValueSlotCount; ++i) {
    ASSERT_EQ(storePenwrightValue(("c" + std::to_string(i)).c_str(), kDomains, 5, "v"), 0) << i;
  }
  EXPECT_EQ(storePenwrightValue("one more", kDomains, 5, "v"), kValueStoreFull);
}

TEST_F(ValueStore, OverwriteReplacesDomainsAndLifetime) {
  ASSERT_EQ(storePenwrightValue("c", kDomains, 1, "v1"), 0);
  // The overwrite replaces the domain list, so the default kOrigin no longer matches; it also sets
  // lifetime 0, so an hour later the value is still there.
  ASSERT_EQ(storePenwrightValue("c", "elsewhere.example", 0, "v2"), 0);
  EXPECT_EQ(read("c"), "");
  fakeNow += 3600;
  EXPECT_EQ(read("c", "https://elsewhere.example"), "v2");
}

TEST_F(ValueStore, MissingArgumentsAndNegativeLifetime) {
  EXPECT_EQ(storePenwrightValue(nullptr, kDomains, 0, "v"), kValueMissingArgument);
  EXPECT_TRUE(logHas("Parameter channel is null at PenwrightValue"));
  EXPECT_EQ(storePenwrightValue("c", nullptr, 0, "v"), kValueMissingArgument);
  EXPECT_TRUE(logHas("Parameter domain_list is null at PenwrightValue"));
  EXPECT_EQ(storePenwrightValue("c", kDomains, 0, nullptr), kValueMissingArgument);
  EXPECT_TRUE(logHas("Parameter value is null at PenwrightValue"));
  // A negative lifetime is refused with the same code as a null argument, and nothing is stored.
  EXPECT_EQ(storePenwrightValue("c", kDomains, -1, "v"), kValueMissingArgument);
  EXPECT_EQ(read("c"), "");

  // Reads with a null channel or a null origin give the empty result too.
  EXPECT_EQ(read(nullptr), "");
  EXPECT_EQ(read("c", nullptr), "");
  EXPECT_TRUE(logHas("Parameter domain is null at PenwrightValue"));
}

TEST_F(ValueStore, ValuesWithAnyBytesComeBackWhole) {
  std::string long_value(5000, 'x');
  // Non-ASCII bytes after 5000 ASCII ones check that both length and content survive unchanged.
  long_value += "\xE4\xB8\xAD end";
  ASSERT_EQ(storePenwrightValue("c", kDomains, 0, long_value.c_str()), 0);
  EXPECT_EQ(read("c"), long_value);
  ASSERT_EQ(storePenwrightValue("e", kDomains, 0, ""), 0);
  EXPECT_EQ(read("e"), "");
}

TEST_F(ValueStore, ClearedSlotIsFree) {
  ASSERT_EQ(storePenwrightValue("c", kDomains, 0, "v"), 0);
  for (int i = 0; i < kValueSlotCount; ++i) clearPenwrightValueSlot(i);
  // Indices just outside 0..kValueSlotCount-1 are passed too; the test expects them to be
  // tolerated.
  clearPenwrightValueSlot(-1);
  clearPenwrightValueSlot(kValueSlotCount);
  EXPECT_EQ(read("c"), "");
}

}  // namespace
