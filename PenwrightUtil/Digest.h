// SHA-512 digest of a text, in hexadecimal.
#pragma once

#include <optional>
#include <string>

// 128 upper-case hexadecimal digits of SHA-512 over the text bytes up to the
// NUL; nullopt for a null text.
std::optional<std::string> sha512Hex(const char* text);
