// The system random generator.
#pragma once

#include <cstddef>

namespace platform {

// Fills buf with length bytes from getrandom(). False when the generator fails.
bool fillRandomBytes(void* buf, size_t length);

}  // namespace platform
