// Loading a shared library by path and finding its exports by name (the
// stand-in for LoadLibrary / GetProcAddress / FreeLibrary).
#pragma once

#include <string>

namespace platform {

// An opaque handle of a loaded library; nullptr means none.
using LibraryHandle = void*;

// Loads the library file at path with every symbol bound at once and its
// symbols kept to itself (a second copy of the same library under another file
// name gets its own globals). nullptr on failure; lastLoadError() says why.
LibraryHandle loadLibrary(const std::string& path);

// The address of the export name, or nullptr when the library has none.
void* findSymbol(LibraryHandle library, const char* name);

// Drops one reference to the library; the code is unmapped when it was the
// last one. False (and lastLoadError() set) on failure.
bool unloadLibrary(LibraryHandle library);

// Path of the loaded file (program or library) whose code holds address, as
// the loader opened it; empty when none does.
std::string libraryPathOf(const void* address);

// The system's text for the last failure of the calls above on this thread.
std::string lastLoadError();

}  // namespace platform
