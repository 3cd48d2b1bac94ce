// Initialisation, release and dispatch of one adapter copy.
#pragma once

#include "PenwrightUtil/Json.h"

namespace adapter {

// Runs before every call; does nothing once initialised. Starts the log,
// creates the KESTREL component and builds the function table. Null when the
// call may go on, else the result to answer with ("61905": no component).
char* initialiseAdapter();

// Frees the tables, releases the component and leaves the apartment. "0".
char* releaseAdapter();

// Runs the function name (by PenwrightFunctionIndex first, then by name).
// Null for "no result".
char* dispatchFunction(const PenwrightJsonMap* map, const char* name);

}  // namespace adapter
