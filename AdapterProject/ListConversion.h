// The text of a list a component method hands back as a VARIANT (ListReaders):
// every element of an array of VARIANTs followed by ";", nested arrays
// flattened the same way.
#pragma once

#include <string>

#include "com/variant.h"

namespace adapter {

// Empty unless value is an array. Elements of an array of another type, and
// elements of an unsupported type, are logged as errors and give no text.
// Throws ListConversionError when an element cannot be read.
std::u16string listText(const VARIANT& value);

struct ListConversionError {};

}  // namespace adapter
