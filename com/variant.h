// VARIANT and one-dimensional SAFEARRAY: the self-describing values a component
// hands back for lists.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

using VARTYPE = uint16_t;
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_INT = 22,
  VT_ARRAY = 0x2000,
  VT_TYPEMASK = 0x0FFF,
};

// The layout is fixed and every block comes from malloc, so an array (or a
// BSTR) made by one copy of this runtime can be freed by another (the
// component and the adapter each link their own copy).
struct SAFEARRAY {
  VARTYPE vt;        // element type: VT_VARIANT, VT_BSTR or VT_I4
  uint16_t cDims;    // always 1
  ULONG cbElements;  // bytes per element
  ULONG cLocks;
  void* pvData;  // cElements elements
  ULONG cElements;
  LONG lLbound;
};

struct VARIANT {
  VARTYPE vt;
  uint16_t reserved1, reserved2, reserved3;
  union {
    LONG lVal;             // VT_I4
    int32_t intVal;        // VT_INT
    VARIANT_BOOL boolVal;  // VT_BOOL
    BSTR bstrVal;          // VT_BSTR (owned)
    SAFEARRAY* parray;     // VT_ARRAY | element type (owned)
  };
};

void VariantInit(VARIANT* value);
// Frees what the value owns (string, array with its elements) and makes it
// VT_EMPTY. E_INVALIDARG (value untouched) for a type that may own something
// this runtime does not know; plain number types of the wider model are fine.
HRESULT VariantClear(VARIANT* value);
// Deep copy into an initialised or cleared destination.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// Only conversions to VT_BSTR are supported: EMPTY gives "", I4/INT their
// decimal text, BOOL "-1"/"0", BSTR a copy. DISP_E_TYPEMISMATCH otherwise.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, uint16_t flags, VARTYPE type);

// A vector of count elements of type (VT_VARIANT, VT_BSTR or VT_I4), indexes
// lowerBound .. lowerBound+count-1, elements zero-initialised. Null on failure.
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count);
// Frees the array and what its elements own.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// A deep copy (strings and nested arrays copied too) in *copy; null for null.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
UINT SafeArrayGetDim(SAFEARRAY* array);  // always 1 here
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type);
// index points to one LONG. Element out-parameters receive a copy: a VARIANT
// (initialised by the callee), a BSTR copy, or the LONG.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* element);
// Stores a copy of *element (VARIANT*, BSTR or LONG*), freeing the old value.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* element);
