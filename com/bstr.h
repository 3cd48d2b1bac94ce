// COM strings: UTF-16 text with its byte length stored in the 32 bits before
// the first character and a terminating zero after the last. A null BSTR is a
// valid empty ("absent") string. All of them are released with SysFreeString.
// The block is plain malloc memory (length prefix, text, zero), so any copy of
// this runtime frees strings another copy made.
#pragma once

#include <cstdint>

#include "com/types.h"

using BSTR = OLECHAR*;

// Copy of a zero-terminated text; null for a null input or when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// length characters from text (uninitialised, zero-filled here, when text is null).
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// length bytes copied from bytes (may be odd); zero-filled when bytes is null.
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);      // characters; 0 for null
UINT SysStringByteLen(BSTR text);  // bytes; 0 for null

namespace com {
// A copy keeping the byte length (null for null). Sets *failed when memory runs out.
BSTR copyString(BSTR text, bool* failed);
// Overwrites the whole text (every byte of its length) with zeros, then frees it.
void secureFreeString(BSTR text);
}  // namespace com
