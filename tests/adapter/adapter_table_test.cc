// The function table of the shared utility library: name order, registration,
// the bisection and the result texts.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "PenwrightUtil/Adapter.h"
#include "test_sandbox.h"

namespace {

// Two handlers whose result texts differ, so a test can tell which one a lookup returned by
// comparing function pointers.
char* handlerA(const PenwrightJsonMap*) { return textResult("A"); }
char* handlerB(const PenwrightJsonMap*) { return textResult("B"); }

// Owns one table from newFunctionTable and frees it with freeFunctionTable when it goes out of
// scope, so each test and each loop pass starts from an empty table.
struct TableHolder {
  TableHolder() : table(newFunctionTable()) {}
  ~TableHolder() { freeFunctionTable(&table); }
  AdapterFunctionTable* table;
};

class FunctionTable : public ::testing::Test {
 protected:
  // Log capture must start before any table call, because several tests count messages that the
  // library writes to this log.
  void SetUp() override { ASSERT_TRUE(sandbox_.startLog("AdapterTableTest")); }
  penwright_test::TestSandbox sandbox_{
      {.tag = "adapter-table", .folders = {"etc", "lock", "home", "log"}, .privateRun = true, .logName = "table"}};
  TableHolder holder_;
};

// Copies a result text and frees it with std::free. A null result becomes "<null>" so that a
// failed expectation prints something instead of building a std::string from null.
std::string take(char* text) {
  std::string copy = text != nullptr ? text : "<null>";
  std::free(text);
  return copy;
}

// Names compare without regard to case, and a name that is a prefix of another sorts first. For
// example, "abc" against "AB" lowers to "abc" against "ab", the shorter one is a prefix, so the
// result is 1.
TEST_F(FunctionTable, NameOrderLowersCaseThenShorterFirst) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  for (Case c : {Case{"abc", "ABD", -1}, Case{"b", "A", 1}, Case{"CAPISign", "capisign", 0}, Case{"ab", "abc", -1},
                 Case{"abc", "AB", 1}, Case{"", "", 0}, Case{"", "a", -1},
                 // '_' lies between the upper and lower case letters: compared after lowering.
                 Case{"_a", "Za", -1}, Case{"Get_x", "GetX", -1}}) {
    EXPECT_EQ(compareFunctionNames(c.a, c.b), c.order) << c.a << " / " << c.b;
  }
  // A null name on either side gives 100, not an order, and logs once which parameter was null.
  EXPECT_EQ(compareFunctionNames(nullptr, "a"), 100);
  EXPECT_EQ(compareFunctionNames("a", nullptr), 100);
  EXPECT_EQ(sandbox_.logCount("Parameter inputA is null at Adapter"), 1u);
  EXPECT_EQ(sandbox_.logCount("Parameter inputB is null at Adapter"), 1u);
}

// Registration compares names in the same case-free way, so the first spelling and its handler
// stay, and each rejected spelling is logged by name.
TEST_F(FunctionTable, DuplicateInAnyCaseKeepsTheFirstHandler) {
  ASSERT_TRUE(registerFunction(holder_.table, handlerA, "CAPISign"));
  EXPECT_FALSE(registerFunction(holder_.table, handlerB, "capisign"));
  EXPECT_FALSE(registerFunction(holder_.table, handlerB, "CAPISIGN"));
  EXPECT_EQ(holder_.table->count, 1u);
  EXPECT_EQ(holder_.table->entries[0].handler, handlerA);
  EXPECT_STREQ(holder_.table->entries[0].name, "CAPISign");
  EXPECT_EQ(sandbox_.logCount("Enable adapter func: CAPISign"), 1u);
  EXPECT_EQ(sandbox_.logCount("Function name already exist: capisign"), 1u);
  EXPECT_EQ(sandbox_.logCount("Function name already exist: CAPISIGN"), 1u);
}

// A name of 127 characters fits and one of 128 does not. The loop starts at 1 because the
// 127-character name already holds one slot, so the table is exactly full when the loop ends.
TEST_F(FunctionTable, NamesFitTheFieldAndTheTableItsCapacity) {
  EXPECT_TRUE(registerFunction(holder_.table, handlerA, std::string(127, 'n').c_str()));
  EXPECT_FALSE(registerFunction(holder_.table, handlerA, std::string(128, 'm').c_str()));
  for (uint32_t i = 1; i < kAdapterTableCapacity; ++i) {
    ASSERT_TRUE(registerFunction(holder_.table, handlerA, ("f" + std::to_string(i)).c_str())) << i;
  }
  EXPECT_EQ(holder_.table->count, kAdapterTableCapacity);
  EXPECT_FALSE(registerFunction(holder_.table, handlerA, "oneTooMany"));
  EXPECT_EQ(holder_.table->count, kAdapterTableCapacity);
}

// The count starts at 99 so the test shows that an empty table writes 0. The table is sorted after
// copying to show that the copy keeps registration order on its own; the caller frees the copy
// with std::free.
TEST_F(FunctionTable, CopyKeepsRegistrationOrder) {
  uint32_t count = 99;
  EXPECT_EQ(copyFunctionList(holder_.table, &count), nullptr);
  EXPECT_EQ(count, 0u);
  registerFunction(holder_.table, handlerB, "zeta");
  registerFunction(holder_.table, handlerA, "alpha");
  AdapterFunction* list = copyFunctionList(holder_.table, &count);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(count, 2u);
  sortFunctionTable(holder_.table);
  EXPECT_STREQ(list[0].name, "zeta");
  EXPECT_EQ(list[0].handler, handlerB);
  EXPECT_STREQ(list[1].name, "alpha");
  EXPECT_STREQ(holder_.table->entries[0].name, "alpha");
  std::free(list);
}

// Sizes 0 to 40 cover empty, odd and even tables. Present names use odd numbers (n1, n3, …) and
// the even ones (n0, n2, …) fall between them. Odd i is written in upper case to check case-free
// lookup, and i % 3 varies the handler so that a hit on a neighbour would fail.
TEST_F(FunctionTable, BisectionFindsEveryNameOfEveryTableSize) {
  for (int size = 0; size <= 40; ++size) {
    TableHolder local;
    // Registered out of order, mixed case; "n10" < "n2" in name order.
    for (int i = size - 1; i >= 0; --i) {
      std::string name = (i % 2 ? "N" : "n") + std::to_string(i * 2 + 1);
      ASSERT_TRUE(registerFunction(local.table, i % 3 ? handlerA : handlerB, name.c_str()));
    }
    sortFunctionTable(local.table);
    for (int i = 0; i < size; ++i) {
      std::string name = "n" + std::to_string(i * 2 + 1);
      EXPECT_EQ(findFunction(local.table, name.c_str()), i % 3 ? handlerA : handlerB) << size << " " << name;
      // Names between, before and after the registered ones are absent.
      std::string absent = "n" + std::to_string(i * 2);
      EXPECT_EQ(findFunction(local.table, absent.c_str()), nullptr) << size << " " << absent;
    }
    // "a" sorts before every "n…" name and "zz" after all of them, so the search must also miss
    // off both ends.
    EXPECT_EQ(findFunction(local.table, "a"), nullptr) << size;
    EXPECT_EQ(findFunction(local.table, "zz"), nullptr) << size;
  }
}

// The registered name is 126 characters long. The second lookup matches it in all 126 characters
// but has one more, and it must not return the registered handler.
TEST_F(FunctionTable, LongNamesAreComparedByTheirFirst126Characters) {
  std::string registered(126, 'k');
  registerFunction(holder_.table, handlerA, registered.c_str());
  registerFunction(holder_.table, handlerB, "zzz");
  sortFunctionTable(holder_.table);
  EXPECT_EQ(findFunction(holder_.table, registered.c_str()), handlerA);
  // Equal in its first 126 characters, yet another name: nothing, with a warning.
  EXPECT_EQ(findFunction(holder_.table, (registered + "x").c_str()), nullptr);
  EXPECT_EQ(sandbox_.logCount("BinarySearchPenwrightAdapterMap Compare_Same!"), 1u);
}

// A null table gives nullptr and one logged message.
TEST_F(FunctionTable, MissingTableIsReported) {
  EXPECT_EQ(findFunction(nullptr, "CAPISign"), nullptr);
  EXPECT_EQ(sandbox_.logCount("Parameter inputPenwrightJson is null at Adapter"), 1u);
}

// The two int32 extremes check that the full range prints, including the minimum, which has no
// positive counterpart.
TEST_F(FunctionTable, NumberResultsAreDecimalTexts) {
  EXPECT_EQ(take(numberResult(0)), "0");
  EXPECT_EQ(take(numberResult(61016)), "61016");
  EXPECT_EQ(take(numberResult(-1)), "-1");
  EXPECT_EQ(take(numberResult(INT32_MIN)), "-2147483648");
  EXPECT_EQ(take(numberResult(INT32_MAX)), "2147483647");
}

// Null, empty and zero-length input all give nullptr, not an empty text. The four-byte output
// checks a surrogate pair and the length argument cuts input at 3 units.
TEST_F(FunctionTable, Utf8ResultsOfWideTexts) {
  EXPECT_EQ(utf8Result(nullptr), nullptr);
  EXPECT_EQ(utf8Result(u""), nullptr);
  EXPECT_EQ(utf8Result(u"abc", 0), nullptr);
  EXPECT_EQ(take(utf8Result(u"abc")), "abc");
  EXPECT_EQ(take(utf8Result(u"caf\u00e9 \u20ac \U0001D11E")), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E");
  // A lone high surrogate, 0xD800, is replaced by EF BF BD (U+FFFD), and the characters around it
  // are kept.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(take(utf8Result(lone)),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(take(utf8Result(u"abcdef", 3)), "abc");
}

}  // namespace
