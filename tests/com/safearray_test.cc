/*
 * Tests the one-dimensional SAFEARRAY functions from com/variant.h: creating vectors from a lower
 * bound and a count, bound queries, element get and put with index checks, copying and
 * destruction. The element types used are VT_I4, VT_BSTR and VT_VARIANT. Strings and variants are
 * copied in and out, so the caller frees both what it passes and what it gets back, and destroying
 * an array frees the strings and arrays nested in it. Locked arrays, and descriptors whose element
 * size does not match their type, are refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "com/variant.h"

namespace {

TEST(SafeArray, BoundsFollowTheLowerBoundAndCount) {
  struct Case {
    LONG lower;
    ULONG count;
    LONG upper;
  };
  // The upper bound is lower + count - 1: {5, 3} gives 7, and an empty vector at 4 gives 3, one
  // below its lower bound.
  for (Case c : {Case{0, 3, 2}, Case{5, 3, 7}, Case{-2, 1, -2}, Case{0, 0, -1}, Case{4, 0, 3}}) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, c.lower, c.count);
    ASSERT_NE(array, nullptr);
    LONG lower = 99, upper = 99;
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, c.lower);
    EXPECT_EQ(upper, c.upper);
    // Dimensions are numbered from 1, so both 0 and 2 are out of range for a vector.
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(array, 0, &upper), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  }
}

TEST(SafeArray, CreationRefusesUnknownTypesAndImpossibleBounds) {
  // VT_BOOL and VT_EMPTY are not accepted as element types.
  EXPECT_EQ(SafeArrayCreateVector(VT_BOOL, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
  // The last index would be LONG max + 1, which does not fit in a LONG, so creation fails.
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, std::numeric_limits<LONG>::max(), 2), nullptr);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, NumbersPutAndGetWithinBoundsOnly) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 10, 2);
  VARTYPE type = 0;
  EXPECT_EQ(SafeArrayGetVartype(array, &type), S_OK);
  EXPECT_EQ(type, VT_I4);
  LONG value = 0;
  for (LONG index : {10, 11}) {
    EXPECT_EQ(SafeArrayGetElement(array, &index, &value), S_OK);
    EXPECT_EQ(value, 0);  // zero-initialised
  }
  LONG index = 11;
  LONG stored = -5;
  EXPECT_EQ(SafeArrayPutElement(array, &index, &stored), S_OK);
  EXPECT_EQ(SafeArrayGetElement(array, &index, &value), S_OK);
  EXPECT_EQ(value, -5);
  // The LONG extremes are refused like their neighbours 9 and 12, with no wrap-around onto a valid
  // slot.
  for (LONG outside : {9, 12, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()}) {
    EXPECT_EQ(SafeArrayGetElement(array, &outside, &value), DISP_E_BADINDEX) << outside;
    EXPECT_EQ(SafeArrayPutElement(array, &outside, &stored), DISP_E_BADINDEX) << outside;
  }
  SafeArrayDestroy(array);
}

TEST(SafeArray, StringsAreCopiedInAndOut) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
  BSTR first = SysAllocString(u"first");
  LONG index = 0;
  // PutElement stores its own copy, so the caller's string can be freed straight after.
  ASSERT_EQ(SafeArrayPutElement(array, &index, first), S_OK);
  SysFreeString(first);
  BSTR second = SysAllocString(u"second");
  ASSERT_EQ(SafeArrayPutElement(array, &index, second), S_OK);  // the old copy is freed
  SysFreeString(second);

  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
  EXPECT_EQ(std::u16string(out), u"second");
  SysFreeString(out);
  index = 1;
  // The out BSTR is overwritten, not freed, so the caller keeps and frees the old value itself.
  out = SysAllocString(u"x");
  BSTR before = out;
  ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
  EXPECT_EQ(out, nullptr);  // never set: the absent string
  SysFreeString(before);
  // Putting null stores the absent string.
  ASSERT_EQ(SafeArrayPutElement(array, &index, nullptr), S_OK);
  SafeArrayDestroy(array);
}

TEST(SafeArray, NestedVariantArraysAreDestroyedWhole) {
  SAFEARRAY* inner = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"inner");
  LONG index = 0;
  ASSERT_EQ(SafeArrayPutElement(inner, &index, &text), S_OK);
  VariantClear(&text);

  // Lower bound 1 and count 2 give indexes 1 and 2; index 1 is never set and reads back as
  // VT_EMPTY.
  SAFEARRAY* outer = SafeArrayCreateVector(VT_VARIANT, 1, 2);
  VARIANT nested;
  VariantInit(&nested);
  nested.vt = VT_ARRAY | VT_VARIANT;
  nested.parray = inner;
  index = 2;
  ASSERT_EQ(SafeArrayPutElement(outer, &index, &nested), S_OK);
  VariantClear(&nested);  // the array keeps its own copy

  VARIANT got;
  // GetElement hands back its own copy of the nested array, so got is cleared apart from outer.
  ASSERT_EQ(SafeArrayGetElement(outer, &index, &got), S_OK);
  ASSERT_EQ(got.vt, VT_ARRAY | VT_VARIANT);
  LONG upper = 0;
  EXPECT_EQ(SafeArrayGetUBound(got.parray, 1, &upper), S_OK);
  EXPECT_EQ(upper, 0);
  VariantClear(&got);
  index = 1;
  ASSERT_EQ(SafeArrayGetElement(outer, &index, &got), S_OK);
  EXPECT_EQ(got.vt, VT_EMPTY);
  // The sanitizer build checks that the nested string and array go with it.
  EXPECT_EQ(SafeArrayDestroy(outer), S_OK);
}

TEST(SafeArray, LockedArraysAreNotDestroyed) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  // With a non-zero cLocks, destroy refuses with DISP_E_ARRAYISLOCKED and the array stays usable.
  array->cLocks = 1;
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  array->cLocks = 0;
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, CopyOfStringArrayIsIndependent) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 3, 1);
  BSTR text = SysAllocString(u"value");
  LONG index = 3;
  SafeArrayPutElement(array, &index, text);
  SysFreeString(text);
  SAFEARRAY* copy = nullptr;
  // The copy holds its own strings, so it still reads correctly after the source is destroyed.
  ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
  SafeArrayDestroy(array);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(copy, &index, &out), S_OK);
  EXPECT_EQ(std::u16string(out), u"value");
  SysFreeString(out);
  SafeArrayDestroy(copy);
  // Copying a null array succeeds and yields null.
  EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
  EXPECT_EQ(copy, nullptr);
}

TEST(SafeArray, DescriptorsThatDoNotFitAreRefused) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
  LONG index = 0, value = 0;
  array->cbElements = 2;  // not the size of its element type
  // Both get and destroy check cbElements against the size of the element type and give
  // E_INVALIDARG; restoring it lets the array be freed.
  EXPECT_EQ(SafeArrayGetElement(array, &index, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(array), E_INVALIDARG);
  array->cbElements = sizeof(LONG);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

}  // namespace
