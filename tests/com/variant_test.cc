/*
 * Tests of the runtime's VARIANT functions: clearing, deep copying and conversion to text. Helpers
 * build owned values (a BSTR, a number or bool, and a two-level nested SAFEARRAY of VARIANTs), and
 * each test checks both the returned HRESULT and the variant's type tag afterwards. The tests
 * expect clearing to accept only the types the runtime owns and to leave refused values untouched,
 * copying to duplicate strings and arrays rather than share them, and VariantChangeType to produce
 * only VT_BSTR.
 */
#include "com/variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Returns a VT_BSTR variant that owns a fresh string, which the caller must clear. A null text
// goes straight to SysAllocString; the Clear test expects the result to clear with S_OK.
VARIANT textVariant(const char16_t* text) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(text);
  return value;
}

// For VT_BOOL the number only picks VARIANT_TRUE or VARIANT_FALSE, so 1 becomes VARIANT_TRUE;
// every other type stores the number in lVal unchanged.
VARIANT numberVariant(VARTYPE type, int32_t number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = type;
  if (type == VT_BOOL) {
    value.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    value.lVal = number;
  }
  return value;
}

// ["a", ["b", 7]]
VARIANT nestedList() {
  // The inner array is built first. The tests rely on SafeArrayPutElement storing its own copy of
  // each element, which is why b is cleared right after and seven, a plain number, needs no
  // clearing.
  SAFEARRAY* inner = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT b = textVariant(u"b");
  VARIANT seven = numberVariant(VT_I4, 7);
  LONG index = 0;
  SafeArrayPutElement(inner, &index, &b);
  index = 1;
  SafeArrayPutElement(inner, &index, &seven);
  VariantClear(&b);

  SAFEARRAY* outer = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT a = textVariant(u"a");
  VARIANT innerValue;
  VariantInit(&innerValue);
  innerValue.vt = VT_ARRAY | VT_VARIANT;
  innerValue.parray = inner;
  index = 0;
  SafeArrayPutElement(outer, &index, &a);
  index = 1;
  SafeArrayPutElement(outer, &index, &innerValue);
  VariantClear(&a);
  // innerValue's reference to inner is released here, so the outer array must already hold its own
  // copy of it for the list to stay whole.
  VariantClear(&innerValue);

  VARIANT list;
  VariantInit(&list);
  list.vt = VT_ARRAY | VT_VARIANT;
  list.parray = outer;
  return list;
}

TEST(Variant, ClearEmptiesEveryKnownType) {
  std::vector<VARIANT> values = {numberVariant(VT_I4, 5), numberVariant(VT_INT, 6), numberVariant(VT_BOOL, 1),
                                 textVariant(u"text"),    textVariant(nullptr),     nestedList()};
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  values.push_back(null);
  for (VARIANT& value : values) {
    VARTYPE before = value.vt;
    // The type before clearing goes into the failure message so it names which kind of value
    // failed; value.vt itself is overwritten by a successful clear.
    EXPECT_EQ(VariantClear(&value), S_OK) << before;
    EXPECT_EQ(value.vt, VT_EMPTY) << before;
  }
}

TEST(Variant, ClearRefusesTypesItDoesNotOwn) {
  // Each of these type tags must be refused with E_INVALIDARG, and vt must stay as it was.
  for (VARTYPE type :
       {VARTYPE{9}, VARTYPE{13}, VARTYPE{VT_ARRAY | 2}, VARTYPE{0x4000 | VT_BSTR}, VARTYPE{VT_ARRAY | VT_BOOL}}) {
    VARIANT value;
    VariantInit(&value);
    value.vt = type;
    EXPECT_EQ(VariantClear(&value), E_INVALIDARG) << type;
    EXPECT_EQ(value.vt, type);
  }
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(Variant, PlainNumberTypesAreCopiedAndClearedButNotChanged) {
  VARIANT real;
  VariantInit(&real);
  real.vt = 5;  // R8: owns nothing
  double half = 2.5;
  // The double is copied in byte for byte starting at lVal, so the check below compares bytes
  // rather than reading a double member.
  std::memcpy(&real.lVal, &half, sizeof half);
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &real), S_OK);
  EXPECT_EQ(copy.vt, 5);
  EXPECT_EQ(std::memcmp(&copy.lVal, &half, sizeof half), 0);
  VARIANT text;
  VariantInit(&text);
  // R8 is not among the types that convert to text, so the conversion is refused.
  EXPECT_EQ(VariantChangeType(&text, &real, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(copy.vt, VT_EMPTY);
}

TEST(Variant, CopyIsDeep) {
  VARIANT source = textVariant(u"abc");
  VARIANT copy = numberVariant(VT_I4, 1);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  EXPECT_EQ(std::u16string(copy.bstrVal), u"abc");
  VariantClear(&source);
  EXPECT_EQ(std::u16string(copy.bstrVal), u"abc");

  // Copying over a value frees the old one (checked by the sanitizer build).
  VARIANT list = nestedList();
  // copy still holds the "abc" string here, so this call must free it before taking the deep copy
  // of the list.
  ASSERT_EQ(VariantCopy(&copy, &list), S_OK);
  EXPECT_EQ(copy.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_NE(copy.parray, list.parray);
  VariantClear(&list);
  LONG index = 1;
  VARIANT inner;
  // The source list was cleared above, so reading the nested "b" through copy shows both array
  // levels were duplicated. SafeArrayGetElement hands out a copy, which is why inner and b are
  // cleared afterwards.
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &inner), S_OK);
  EXPECT_EQ(inner.vt, VT_ARRAY | VT_VARIANT);
  index = 0;
  VARIANT b;
  ASSERT_EQ(SafeArrayGetElement(inner.parray, &index, &b), S_OK);
  EXPECT_EQ(std::u16string(b.bstrVal), u"b");
  VariantClear(&b);
  VariantClear(&inner);
  VariantClear(&copy);

  VARIANT self = textVariant(u"same");
  // Copying a variant onto itself must keep the string intact rather than free it before reading
  // it.
  EXPECT_EQ(VariantCopy(&self, &self), S_OK);
  EXPECT_EQ(std::u16string(self.bstrVal), u"same");
  VariantClear(&self);
}

TEST(Variant, ChangeTypeToTextTable) {
  struct Case {
    VARIANT source;
    HRESULT result;
    std::u16string text;
  };
  VARIANT empty;
  VariantInit(&empty);
  VARIANT null = empty;
  null.vt = VT_NULL;
  // Booleans convert to "-1" and "0" (VARIANT_TRUE is -1), VT_EMPTY converts to the empty string,
  // and VT_NULL and arrays are refused.
  std::vector<Case> cases = {
      {empty, S_OK, u""},
      {numberVariant(VT_I4, -12), S_OK, u"-12"},
      {numberVariant(VT_I4, 2147483647), S_OK, u"2147483647"},
      {numberVariant(VT_INT, 7), S_OK, u"7"},
      {numberVariant(VT_BOOL, 1), S_OK, u"-1"},
      {numberVariant(VT_BOOL, 0), S_OK, u"0"},
      {textVariant(u"reader"), S_OK, u"reader"},
      {null, DISP_E_TYPEMISMATCH, u""},
      {nestedList(), DISP_E_TYPEMISMATCH, u""},
  };
  for (Case& c : cases) {
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &c.source, 0, VT_BSTR), c.result) << c.source.vt;
    if (c.result == S_OK) {
      ASSERT_EQ(out.vt, VT_BSTR);
      ASSERT_NE(out.bstrVal, nullptr);
      // The length comes from SysStringLen, so the empty result is compared as a counted string of
      // length zero.
      EXPECT_EQ(std::u16string(out.bstrVal, SysStringLen(out.bstrVal)), c.text);
    } else {
      // A refused conversion must leave the destination empty.
      EXPECT_EQ(out.vt, VT_EMPTY);
    }
    VariantClear(&out);
    VariantClear(&c.source);
  }
}

TEST(Variant, ChangeTypeOnlyToTextAndInPlace) {
  VARIANT number = numberVariant(VT_I4, 42);
  // Only VT_BSTR is accepted as a target, even when the source already has the asked type.
  EXPECT_EQ(VariantChangeType(&number, &number, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&number, &number, 0, VT_BOOL), DISP_E_TYPEMISMATCH);
  // Source and destination are the same variant, so the number must be read before the string is
  // stored over it.
  ASSERT_EQ(VariantChangeType(&number, &number, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(number.bstrVal), u"42");
  // A string changed in place is replaced by its copy, the old one freed.
  ASSERT_EQ(VariantChangeType(&number, &number, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(number.bstrVal), u"42");
  VariantClear(&number);
}

}  // namespace
