// The component functions of the adapter's function table.
#pragma once

#include "PenwrightUtil/Adapter.h"

namespace adapter {

// Registers the 124 component functions in function-index order (position n
// of the registration is the index pages send as PenwrightFunctionIndex).
void registerComponentFunctions(AdapterFunctionTable* table);

}  // namespace adapter
