// The user's default locale name (the stand-in for the user default locale
// that a program's run-time library takes over). Linux names look like
// "zh_TW.UTF-8", not like "Chinese (Traditional)_Taiwan.950".
#pragma once

#include <string>

namespace platform {

// Sets the C run-time locale from the environment and answers the name of the
// locale that messages use. When that locale is not installed on this machine
// (setlocale refuses it), the name the user asked for in LC_ALL, LC_MESSAGES or
// LANG is answered all the same: the language choice depends on the name, not
// on the installed tables. "C" when nothing is set.
std::string userLocaleName();

}  // namespace platform
