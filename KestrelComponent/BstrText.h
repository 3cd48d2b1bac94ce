// Conversions between the interface's strings (BSTR, UTF-16) and the UTF-8
// the component works in. Both directions are strict: an unpaired surrogate or
// a malformed UTF-8 sequence is refused instead of being replaced, so signed
// bytes are never silently different from the text the page gave.
#pragma once

#include <string>
#include <string_view>

#include "com/bstr.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

// UTF-8 of text (a null BSTR is the empty text); false when text is not valid UTF-16.
bool utf8FromBstr(BSTR text, std::string* out);
bool utf8FromBstr(BSTR text, SecretText* out);

// True when bytes are valid UTF-8.
bool isUtf8(std::string_view bytes);

// A new BSTR holding the UTF-8 text; nullptr when text is not valid UTF-8.
// Throws std::bad_alloc when memory runs out.
BSTR newBstr(std::string_view utf8);

}  // namespace kestrel
