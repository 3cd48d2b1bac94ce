// The key routine: its derivation, its refusals and its final overwrite.
#include <gnutls/crypto.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "QXWhiteBoxUtil/QXWhiteBoxUtil.h"

namespace {

// A 9×9 table passed as uint16_t**: rows point into values, so a copy of a Table would point back
// at the original. Values step by 0x0101 from start, wrapping at 16 bits; for example start 0x1234
// gives 0x1234, 0x1335, 0x1436 at the start of row 0.
struct Table {
  uint16_t values[9][9];
  uint16_t* rows[9];
  explicit Table(uint16_t start) {
    for (int r = 0; r < 9; ++r) {
      for (int c = 0; c < 9; ++c) values[r][c] = static_cast<uint16_t>(start + 0x0101 * (r * 9 + c));
      rows[r] = values[r];
    }
  }
};

// The documented derivation, written independently: SHA-512 over the values
// (high byte first) and the seed (high byte first), first 32 bytes in hex.
std::string expectedKey(const Table& table, uint32_t seed) {
  // 81 values of 2 bytes plus 4 seed bytes make 166 bytes of input.
  std::string input;
  for (const auto& row : table.values) {
    for (uint16_t v : row) {
      input += static_cast<char>(v >> 8);
      input += static_cast<char>(v & 0xFF);
    }
  }
  for (int shift = 24; shift >= 0; shift -= 8) input += static_cast<char>((seed >> shift) & 0xFF);
  unsigned char digest[64];
  EXPECT_EQ(gnutls_hash_fast(GNUTLS_DIG_SHA512, input.data(), input.size(), digest), 0);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Only the first 32 of the 64 digest bytes are used, giving the 64 hex characters the tests
  // check.
  for (int i = 0; i < 32; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xF];
  }
  return hex;
}

// The text is copied before QXWhiteBoxResultFinal overwrites it; keep holds the buffer because
// Final clears text, and it is then freed with std::free. "(none)" marks a refused call.
std::string resultOf(uint16_t** rows, int count, uint32_t seed) {
  char* text = getQXWhiteboxResult(rows, count, seed);
  if (text == nullptr) return "(none)";
  std::string copy = text;
  char* keep = text;
  QXWhiteBoxResultFinal(&text);
  EXPECT_EQ(text, nullptr);
  std::free(keep);
  return copy;
}

TEST(KeyRoutine, DerivesTheDocumentedKey) {
  Table table(0x1234);
  std::string key = resultOf(table.rows, 9, 0xCAFEF00Du);
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key, expectedKey(table, 0xCAFEF00Du));
  EXPECT_EQ(resultOf(table.rows, 9, 0xCAFEF00Du), key);  // the same every time
  EXPECT_NE(resultOf(table.rows, 9, 0xCAFEF00Eu), key);
  // Flipping the low bit of the last value must change the key, so the whole table goes into the
  // derivation.
  table.values[8][8] ^= 1;
  EXPECT_NE(resultOf(table.rows, 9, 0xCAFEF00Du), key);
}

TEST(KeyRoutine, RefusesMissingRows) {
  Table table(7);
  EXPECT_EQ(resultOf(nullptr, 9, 1), "(none)");
  EXPECT_EQ(resultOf(table.rows, 0, 1), "(none)");
  EXPECT_EQ(resultOf(table.rows, -1, 1), "(none)");
  // A single null row among nine must also be refused.
  table.rows[4] = nullptr;
  EXPECT_EQ(resultOf(table.rows, 9, 1), "(none)");
}

TEST(KeyRoutine, FinalOverwritesTheTextAndClearsThePointer) {
  Table table(99);
  char* text = getQXWhiteboxResult(table.rows, 9, 5);
  ASSERT_NE(text, nullptr);
  std::string before = text;
  char* keep = text;
  QXWhiteBoxResultFinal(&text);
  EXPECT_EQ(text, nullptr);
  // After Final the text bytes must differ while the terminator stays in place.
  EXPECT_NE(std::memcmp(keep, before.data(), before.size()), 0);
  EXPECT_EQ(keep[before.size()], '\0');  // nothing past the text was touched
  std::free(keep);

  // Final must accept a pointer that is already cleared as well as a null pointer-to-pointer.
  QXWhiteBoxResultFinal(&text);  // a cleared pointer
  QXWhiteBoxResultFinal(nullptr);
}

TEST(KeyRoutine, ConcurrentCallersEachGetTheirKey) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      // Each thread uses its own table and seed, so shared state mixed up between threads would
      // show as wrong keys counted in that thread's slot.
      Table table(static_cast<uint16_t>(t * 1000));
      std::string expected = expectedKey(table, static_cast<uint32_t>(t));
      for (int i = 0; i < 25; ++i) {
        if (resultOf(table.rows, 9, static_cast<uint32_t>(t)) != expected) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
