/*
 * Implements one-dimensional SAFEARRAY vectors of VARIANT, BSTR or LONG. SafeArrayCreateVector
 * sets up a descriptor and a zero-filled element block. The element functions check the descriptor
 * with isUsable, turn a LONG index into a position relative to lLbound with positionOf and reach
 * the element through elementAt. What an element owns depends on the type: VARIANTs go through
 * VariantCopy and VariantClear, BSTRs hold their own copy freed with SysFreeString, and LONGs are
 * plain bytes. Destroy and a failed Copy release what the elements own before the blocks are
 * freed.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "com/variant.h"

// One-dimensional arrays of VARIANT, BSTR or LONG. The descriptor and the
// element block are separate malloc blocks, so any copy of this runtime can
// free an array another copy made.

namespace {

// A zero size marks an element type this file does not support, and both creation and isUsable
// reject it.
ULONG elementSize(VARTYPE type) {
  switch (type) {
    case VT_VARIANT:
      return sizeof(VARIANT);
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_I4:
      return sizeof(LONG);
    default:
      return 0;
  }
}

// A descriptor this runtime can work on (also when another copy made it).
bool isUsable(const SAFEARRAY* array) {
  // cbElements must equal this runtime's size for vt, so element arithmetic stays inside the
  // block; pvData may be null only for an empty vector, as creation leaves it.
  return array != nullptr && array->cDims == 1 && elementSize(array->vt) != 0 &&
         array->cbElements == elementSize(array->vt) && (array->pvData != nullptr || array->cElements == 0);
}

// Element position of index, or -1 when it lies outside the bounds.
int64_t positionOf(const SAFEARRAY* array, const LONG* index) {
  // The computation is done in 64 bits so that extreme bounds cannot overflow. For example,
  // lLbound 1 with three elements accepts index 1 to 3 (positions 0 to 2), while indexes 0 and 4
  // give -1.
  int64_t position = int64_t{*index} - array->lLbound;
  if (position < 0 || position >= int64_t{array->cElements}) return -1;
  return position;
}

char* elementAt(SAFEARRAY* array, int64_t position) {
  // The position is already checked against cElements, so the offset stays inside the element
  // block.
  return static_cast<char*>(array->pvData) + position * array->cbElements;
}

// Frees what each element owns; the elements stay in place.
void releaseElements(SAFEARRAY* array) {
  // LONG elements own nothing, so only the VARIANT and BSTR branches free anything.
  for (ULONG i = 0; i < array->cElements; ++i) {
    char* element = elementAt(array, i);
    if (array->vt == VT_VARIANT) {
      VariantClear(reinterpret_cast<VARIANT*>(element));
    } else if (array->vt == VT_BSTR) {
      BSTR text;
      // The BSTR pointer is read with memcpy rather than through a cast pointer into the byte
      // block.
      std::memcpy(&text, element, sizeof text);
      SysFreeString(text);
    }
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count) {
  ULONG size = elementSize(type);
  if (size == 0) return nullptr;
  // The upper bound (lowerBound + count - 1) must still be a LONG.
  if (int64_t{lowerBound} + int64_t{count} - 1 > std::numeric_limits<LONG>::max()) return nullptr;
  // This check keeps the byte size of the element block, count times size, from overflowing
  // size_t.
  if (count > std::numeric_limits<size_t>::max() / size) return nullptr;
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (array == nullptr) return nullptr;
  array->vt = type;
  array->cDims = 1;
  array->cbElements = size;
  array->cElements = count;
  array->lLbound = lowerBound;
  // For count 0, pvData stays null from the zeroed descriptor, which isUsable accepts.
  if (count != 0) {
    // Zero bytes are a valid empty value of every element type (VT_EMPTY, null BSTR, 0).
    array->pvData = std::calloc(count, size);
    if (array->pvData == nullptr) {
      std::free(array);
      return nullptr;
    }
  }
  return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  if (!isUsable(array)) return E_INVALIDARG;
  // A locked array is left intact, its elements and blocks untouched.
  if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  // Owned strings and variant contents are freed first, because only the element block points to
  // them.
  releaseElements(array);
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (copy == nullptr) return E_INVALIDARG;
  *copy = nullptr;
  if (array == nullptr) return S_OK;
  if (!isUsable(array)) return E_INVALIDARG;
  // The copy gets the source's type, lower bound and count, and starts zero-filled, so any element
  // not yet copied is an empty value.
  SAFEARRAY* result = SafeArrayCreateVector(array->vt, array->lLbound, array->cElements);
  if (result == nullptr) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < array->cElements; ++i) {
    char* from = elementAt(array, i);
    char* to = elementAt(result, i);
    bool failed = false;
    if (array->vt == VT_VARIANT) {
      failed = FAILED(VariantCopy(reinterpret_cast<VARIANT*>(to), reinterpret_cast<const VARIANT*>(from)));
    } else if (array->vt == VT_BSTR) {
      BSTR text;
      std::memcpy(&text, from, sizeof text);
      BSTR duplicate = com::copyString(text, &failed);
      std::memcpy(to, &duplicate, sizeof duplicate);
    } else {
      std::memcpy(to, from, array->cbElements);
    }
    // On a failed element, destroying the partial copy frees the elements already duplicated; the
    // rest are still zero and own nothing.
    if (failed) {
      SafeArrayDestroy(result);
      return E_OUTOFMEMORY;
    }
  }
  *copy = result;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array != nullptr ? array->cDims : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  // Only dimension 1 exists for these vectors.
  if (dimension != 1 || dimension > array->cDims) return DISP_E_BADINDEX;
  *bound = array->lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dimension != 1 || dimension > array->cDims) return DISP_E_BADINDEX;
  // An empty vector has its upper bound one below the lower.
  *bound = static_cast<LONG>(int64_t{array->lLbound} + int64_t{array->cElements} - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type) {
  if (array == nullptr || type == nullptr) return E_INVALIDARG;
  *type = array->vt;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* element) {
  if (!isUsable(array) || index == nullptr || element == nullptr) return E_INVALIDARG;
  int64_t position = positionOf(array, index);
  if (position < 0) return DISP_E_BADINDEX;
  const char* from = elementAt(array, position);
  if (array->vt == VT_VARIANT) {
    auto* out = static_cast<VARIANT*>(element);
    // The caller's VARIANT is initialised first, so the copy does not start from whatever the
    // caller's memory held.
    VariantInit(out);
    return VariantCopy(out, reinterpret_cast<const VARIANT*>(from));
  }
  if (array->vt == VT_BSTR) {
    BSTR text;
    std::memcpy(&text, from, sizeof text);
    bool failed = false;
    BSTR copy = com::copyString(text, &failed);
    if (failed) return E_OUTOFMEMORY;
    // The caller gets its own copy of the string and must free it; a null element comes back as
    // null.
    std::memcpy(element, &copy, sizeof copy);
    return S_OK;
  }
  std::memcpy(element, from, array->cbElements);
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* element) {
  if (!isUsable(array) || index == nullptr) return E_INVALIDARG;
  // A BSTR element is the string itself, and null is a valid (absent) string.
  if (element == nullptr && array->vt != VT_BSTR) return E_INVALIDARG;
  int64_t position = positionOf(array, index);
  if (position < 0) return DISP_E_BADINDEX;
  char* to = elementAt(array, position);
  if (array->vt == VT_VARIANT) {
    return VariantCopy(reinterpret_cast<VARIANT*>(to), static_cast<const VARIANT*>(element));
  }
  if (array->vt == VT_BSTR) {
    bool failed = false;
    // The new string is copied before the old one is freed. That keeps the old value when memory
    // runs out, and stays correct when the caller passes the string already stored there.
    BSTR copy = com::copyString(static_cast<BSTR>(const_cast<void*>(element)), &failed);
    if (failed) return E_OUTOFMEMORY;
    BSTR old;
    std::memcpy(&old, to, sizeof old);
    SysFreeString(old);
    std::memcpy(to, &copy, sizeof copy);
    return S_OK;
  }
  std::memcpy(to, element, array->cbElements);
  return S_OK;
}
