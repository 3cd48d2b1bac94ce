#include "com/variant.h"

#include <string>

namespace {

bool isKnownArrayType(VARTYPE element) { return element == VT_VARIANT || element == VT_BSTR || element == VT_I4; }

// Types a VARIANT may hold here. Besides the named ones, the plain numbers of
// the wider model (I2 2, R4 4, R8 5, CY 6, DATE 7, ERROR 10, I1 16, UI1 17,
// UI2 18, UI4 19, I8 20, UI8 21, UINT 23) own nothing and are copied as bytes,
// so a list holding one can still be read and reported. Types that own
// something unknown here (objects, references) are refused.
bool isKnownType(VARTYPE type) {
  if ((type & VT_ARRAY) != 0) return (type & ~VT_ARRAY) == (type & VT_TYPEMASK) && isKnownArrayType(type & VT_TYPEMASK);
  switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I4:
    case VT_INT:
    case VT_BOOL:
    case VT_BSTR:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 10:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 23:
      return true;
    default:
      return false;
  }
}

BSTR newString(const std::u16string& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

std::u16string decimalText(int32_t number) {
  std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

void VariantInit(VARIANT* value) {
  if (value == nullptr) return;
  value->vt = VT_EMPTY;
  value->reserved1 = value->reserved2 = value->reserved3 = 0;
  value->parray = nullptr;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  if (!isKnownType(value->vt)) return E_INVALIDARG;  // left alone: what it owns is unknown
  if ((value->vt & VT_ARRAY) != 0) {
    HRESULT result = SafeArrayDestroy(value->parray);
    if (FAILED(result)) return result;
  } else if (value->vt == VT_BSTR) {
    SysFreeString(value->bstrVal);
  }
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (destination == source) return S_OK;
  if (!isKnownType(source->vt)) return E_INVALIDARG;
  VARIANT copy = *source;
  if ((source->vt & VT_ARRAY) != 0) {
    HRESULT result = SafeArrayCopy(source->parray, &copy.parray);
    if (FAILED(result)) return result;
  } else if (source->vt == VT_BSTR) {
    bool failed = false;
    copy.bstrVal = com::copyString(source->bstrVal, &failed);
    if (failed) return E_OUTOFMEMORY;
  }
  HRESULT cleared = VariantClear(destination);
  if (FAILED(cleared)) {
    VariantClear(&copy);
    return cleared;
  }
  *destination = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, uint16_t /*flags*/, VARTYPE type) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (type != VT_BSTR) return DISP_E_TYPEMISMATCH;
  BSTR text = nullptr;
  bool failed = false;
  switch (source->vt) {
    case VT_EMPTY:
      text = newString(u"");
      failed = text == nullptr;
      break;
    case VT_I4:
      text = newString(decimalText(source->lVal));
      failed = text == nullptr;
      break;
    case VT_INT:
      text = newString(decimalText(source->intVal));
      failed = text == nullptr;
      break;
    case VT_BOOL:
      text = newString(source->boolVal != VARIANT_FALSE ? u"-1" : u"0");
      failed = text == nullptr;
      break;
    case VT_BSTR:
      text = com::copyString(source->bstrVal, &failed);
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  if (failed) return E_OUTOFMEMORY;
  // Cleared only now: destination may be the source itself.
  HRESULT cleared = VariantClear(destination);
  if (FAILED(cleared)) {
    SysFreeString(text);
    return cleared;
  }
  destination->vt = VT_BSTR;
  destination->bstrVal = text;
  return S_OK;
}
