// Random bytes, local time and the user name.
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/local_time.h"
#include "platform/random.h"
#include "platform/user.h"
#include "test_support.h"

namespace {

// The clock the code under test reads. time() reads the coarse clock, which can
// lag CLOCK_REALTIME by a tick across a second boundary.
time_t realtimeSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

// Two 64-byte draws being equal by chance has probability 2^-512, so any match means the bytes are
// not random.
TEST(RandomTest, FillsAndDiffers) {
  unsigned char a[64] = {}, b[64] = {};
  ASSERT_TRUE(platform::fillRandomBytes(a, sizeof a));
  ASSERT_TRUE(platform::fillRandomBytes(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  // A zero-length request with a null buffer succeeds.
  EXPECT_TRUE(platform::fillRandomBytes(nullptr, 0));
  std::vector<unsigned char> large(1 << 20, 0);
  ASSERT_TRUE(platform::fillRandomBytes(large.data(), large.size()));
  size_t zeros = 0;
  for (unsigned char c : large) zeros += c == 0;
  // In 1048576 random bytes about 4096 zeros are expected (size / 256); the limit of 8192 (size /
  // 128) leaves room for chance while still catching a buffer left mostly unfilled.
  EXPECT_LT(zeros, large.size() / 128);  // about 1/256 expected
}

TEST(LocalTimeTest, FieldsAreInRangeAndMatchTheClock) {
  time_t before = realtimeSeconds();
  auto now = platform::localTimeNow();
  time_t after = realtimeSeconds();
  ASSERT_TRUE(now.has_value());
  struct tm expected;
  localtime_r(&before, &expected);
  // Fields are compared only when both clock readings fall in the same second; otherwise the
  // minute, or even the year, may have rolled over between them.
  if (before == after) {
    EXPECT_EQ(now->year, expected.tm_year + 1900);
    EXPECT_EQ(now->month, expected.tm_mon + 1);
    EXPECT_EQ(now->day, expected.tm_mday);
    EXPECT_EQ(now->hour, expected.tm_hour);
    EXPECT_EQ(now->minute, expected.tm_min);
  }
  // The range checks run even when the clock crossed a second and the exact comparison above was
  // skipped.
  EXPECT_GE(now->month, 1);
  EXPECT_LE(now->month, 12);
  EXPECT_GE(now->day, 1);
  EXPECT_LE(now->day, 31);
  EXPECT_LE(now->hour, 23);
  EXPECT_LE(now->minute, 59);
  EXPECT_LE(now->second, 59);
  EXPECT_GE(now->millisecond, 0);
  EXPECT_LE(now->millisecond, 999);
}

TEST(UserTest, NameOfTheRealUser) {
  struct passwd* entry = getpwuid(getuid());
  auto name = platform::currentUserName();
  ASSERT_TRUE(name.has_value());
  // getpwuid can return null when the uid has no password entry; then only the presence of a name
  // is checked.
  if (entry != nullptr) {
    EXPECT_EQ(*name, entry->pw_name);
  }
}

}  // namespace
