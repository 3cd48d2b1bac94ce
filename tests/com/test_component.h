// The interface of the tiny component library the runtime tests load.
#pragma once

#include "com/bstr.h"
#include "com/guid.h"
#include "com/unknown.h"

// {6F1D2C3B-4A59-4E8B-9C7D-0123456789AB}
inline constexpr CLSID CLSID_TestComponent = {
    0x6F1D2C3B, 0x4A59, 0x4E8B, {0x9C, 0x7D, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}};
// {0B8E7A21-3C4D-4F5E-8A9B-FEDCBA987654}
inline constexpr IID IID_ITestObject = {0x0B8E7A21, 0x3C4D, 0x4F5E, {0x8A, 0x9B, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54}};

struct ITestObject : IUnknown {
  // A new string made by the component's own runtime copy: "echo:" + text.
  virtual HRESULT Echo(BSTR text, BSTR* result) = 0;

 protected:
  ~ITestObject() = default;
};
