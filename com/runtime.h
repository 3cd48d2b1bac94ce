// Apartment entry, object creation and the component registry.
//
// A class id is registered as a small text file named by the braced id
// ("{C55E…}") in ~/.config/ORBIXKESTRELPenwright/com/, else in
// <machine settings folder>/ORBIXKESTRELPenwright/com/. Its first line is the
// absolute path of the component library. The file counts only when it passes
// the trusted-settings-file rule (owner user or root, not writable by group or
// others), since it decides which code is loaded into the process.
//
// A component library exports two C functions:
//   HRESULT ComCreateInstance(const CLSID* clsid, const IID* iid, void** object)
//   HRESULT ComCanUnloadNow(void)   // S_OK when no object of it is alive
// Libraries are opened on first use; when the last apartment of the process
// is left (CoUninitialize balancing the first CoInitialize), every library
// whose ComCanUnloadNow says S_OK is closed again.
#pragma once

#include <optional>
#include <string>

#include "com/guid.h"
#include "com/types.h"
#include "com/unknown.h"

inline constexpr const char* kComCreateInstanceName = "ComCreateInstance";
inline constexpr const char* kComCanUnloadNowName = "ComCanUnloadNow";
extern "C" {
typedef HRESULT (*ComCreateInstanceFn)(const CLSID* clsid, const IID* iid, void** object);
typedef HRESULT (*ComCanUnloadNowFn)();
}

// Enters the calling thread into an apartment. S_OK the first time on a thread,
// S_FALSE when it already was (each call still needs its CoUninitialize).
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Creates an object of clsid from its registered library. outer must be null
// (no aggregation). REGDB_E_CLASSNOTREG when the class has no registry file,
// CO_E_DLLNOTFOUND when its library does not load, CO_E_ERRORINDLL when the
// library lacks ComCreateInstance, CO_E_NOTINITIALIZED outside an apartment,
// else what the library's factory answers.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Puts an object into its running state. In-process objects here are running
// once created; S_OK for any object, E_INVALIDARG for null.
HRESULT OleRun(IUnknown* object);

namespace com {
// The library path registered for clsid: from the first registry file, in
// lookup order, that passes the trust rule and names an absolute path of a
// regular file; nullopt otherwise.
std::optional<std::string> registeredLibraryPath(REFCLSID clsid);
// The registry folders in lookup order (user first).
std::string userRegistryDirectory();
std::string machineRegistryDirectory();
}  // namespace com
