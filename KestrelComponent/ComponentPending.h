// Methods the component does not offer yet answer E_NOTIMPL, with their
// output cleared so a caller never frees an undefined value.
#pragma once

#include "com/types.h"

namespace kestrel {

inline HRESULT notImplemented(BSTR* result) {
  if (result != nullptr) *result = nullptr;
  return E_NOTIMPL;
}

inline HRESULT notImplemented(LONG* result) {
  if (result != nullptr) *result = 0;
  return E_NOTIMPL;
}

}  // namespace kestrel
