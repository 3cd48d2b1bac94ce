// Session identifiers from the system random generator.
#pragma once

#include <cstddef>
#include <string>

// Fills buf with length random bytes. False (and an Error line) when the
// generator is not available.
bool fillRandom(void* buf, size_t length);

// 8 characters of 0-9 and A-Z followed by "_SID".
std::string newSessionId();
