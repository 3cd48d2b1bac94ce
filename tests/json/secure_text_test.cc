// The owned secret buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "PenwrightUtil/SecureText.h"

namespace {

// A default SecureText is absent: null c_str, size 0, empty view. fromText(nullptr) and
// fromBytes(nullptr, 3) are absent too.
TEST(SecureText, AbsentByDefault) {
  SecureText none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.c_str(), nullptr);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_TRUE(none.view().empty());
  EXPECT_FALSE(SecureText::fromText(nullptr));
  EXPECT_FALSE(SecureText::fromBytes(nullptr, 3));
}

// Empty text is present and distinct from absent; fromBytes(nullptr, 0) also counts as present.
TEST(SecureText, EmptyIsPresent) {
  SecureText empty = SecureText::fromText("");
  ASSERT_TRUE(empty);
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_TRUE(SecureText::fromBytes(nullptr, 0));
}

// fromBytes keeps embedded zero bytes, counts them in size, and places a terminator at index size.
TEST(SecureText, KeepsBinaryBytesAndATerminator) {
  SecureText value = SecureText::fromBytes("a\0b", 3);
  ASSERT_TRUE(value);
  EXPECT_EQ(value.size(), 3u);
  EXPECT_EQ(value.view(), std::string_view("a\0b", 3));
  EXPECT_EQ(value.c_str()[3], '\0');
}

// Both move construction and move assignment leave the source absent; the assigned-to value drops
// "other".
TEST(SecureText, MoveLeavesTheSourceAbsent) {
  SecureText a = SecureText::fromText("secret");
  SecureText b = std::move(a);
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is part of the contract
  EXPECT_EQ(b.view(), "secret");
  SecureText c = SecureText::fromText("other");
  c = std::move(b);
  EXPECT_EQ(c.view(), "secret");
}

// Truncating "abcdef" to 2 zeroes the dropped bytes; the 7-byte compare covers them and the old
// terminator. A larger length changes nothing.
TEST(SecureText, TruncateWipesTheTail) {
  SecureText value = SecureText::fromText("abcdef");
  value.truncate(2);
  EXPECT_EQ(value.view(), "ab");
  EXPECT_EQ(std::memcmp(value.c_str(), "ab\0\0\0\0\0", 7), 0);
  value.truncate(10);  // never grows
  EXPECT_EQ(value.size(), 2u);
}

// release hands the buffer to the caller, who frees it with std::free, and leaves the object
// absent.
TEST(SecureText, ReleaseHandsOverTheBuffer) {
  SecureText value = SecureText::fromText("xyz");
  char* raw = value.release();
  EXPECT_FALSE(value);
  ASSERT_NE(raw, nullptr);
  EXPECT_STREQ(raw, "xyz");
  std::free(raw);
}

}  // namespace
