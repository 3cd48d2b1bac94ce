// The card readers the smart card service (pcsc-lite) reports.
#pragma once

#include <string>
#include <vector>

#include "KestrelComponent/Errors.h"

namespace kestrel::providers {

// Reader names in the service's order; kNoReaders when the service is absent
// or has no reader. Returns at once when pcscd does not run.
std::vector<std::string> listCardReaders(ErrorCode* error);

}  // namespace kestrel::providers
