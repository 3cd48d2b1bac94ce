/*
 * Turns an array VARIANT into one UTF-16 text. listText walks the first dimension from the lower
 * to the upper bound and copies out each element. elementText renders each element and recurses
 * into nested arrays. OwnedVariant frees each copied element and each converted string, even when
 * ListConversionError is thrown partway.
 */
#include "AdapterProject/ListConversion.h"

#include <cstdint>

#include "PenwrightUtil/Log.h"

namespace adapter {

namespace {

// Frees the VARIANT it holds on every path.
struct OwnedVariant {
  OwnedVariant() { VariantInit(&value); }
  ~OwnedVariant() { VariantClear(&value); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  VARIANT value;
};

std::u16string elementText(const VARIANT& element) {
  if ((element.vt & VT_ARRAY) != 0) return listText(element);
  switch (element.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return {};
    case VT_I4:
    case VT_INT: {
      OwnedVariant text;
      // Integers reach text through VariantChangeType, and a failed conversion aborts the whole
      // list.
      if (FAILED(VariantChangeType(&text.value, &element, 0, VT_BSTR))) throw ListConversionError();
      return std::u16string(text.value.bstrVal, SysStringLen(text.value.bstrVal));
    }
    case VT_BSTR:
      return std::u16string(element.bstrVal, SysStringLen(element.bstrVal));
    case VT_BOOL:
      // Any nonzero boolean gives "1".
      return element.boolVal != VARIANT_FALSE ? u"1" : u"0";
    default:
      logErrorNumber("Error: invalid variant type: ", element.vt);
      return {};
  }
}

}  // namespace

std::u16string listText(const VARIANT& value) {
  std::u16string text;
  if ((value.vt & VT_ARRAY) == 0 || value.parray == nullptr) return text;
  SAFEARRAY* array = value.parray;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    throw ListConversionError();
  }
  VARTYPE elementType = value.vt & ~VT_ARRAY;
  // A wider counter: upper may be the largest LONG.
  for (int64_t position = lower; position <= upper; ++position) {
    // The type is checked per position, so an array of another type logs one error for each
    // element and yields no text.
    if (elementType != VT_VARIANT) {
      logErrorNumber("Error: invalid variant type in array: ", elementType);
      continue;
    }
    LONG index = static_cast<LONG>(position);
    OwnedVariant element;
    if (FAILED(SafeArrayGetElement(array, &index, &element.value))) throw ListConversionError();
    text += elementText(element.value);
    // Nested lists keep their own separators, so the elements "A", ["B"], 7 give "A;B;;7;".
    text += u';';
  }
  return text;
}

}  // namespace adapter
