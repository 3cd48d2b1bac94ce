// Reading a file a page names: only a regular file, never through a symbolic
// link in its last component, never waiting on a FIFO or device, and only up
// to a size limit.
#pragma once

#include <cstddef>
#include <string>

#include "KestrelComponent/Secret.h"

namespace kestrel {

// False when path cannot be opened, is not a regular file, is a link, is
// larger than maxBytes or cannot be read. content is replaced.
bool readBoundedFile(const std::string& path, size_t maxBytes, SecretText* content);

}  // namespace kestrel
