// Hex text to bytes, in the forgiving form encrypted request values use.
#pragma once

#include "PenwrightUtil/SecureText.h"

// strlen(text)/2 bytes (a trailing odd character is ignored). Byte i is 16 times
// the value of character 2i plus the value of character 2i+1, where 0-9, A-F and
// a-f count 0 to 15 and any other character counts 0. Absent for a null text
// (reported) or when memory is exhausted. The bytes may be key material, hence
// the wiped buffer.
SecureText hexDecode(const char* text);
