// Apartments and object creation. This runtime is linked into libraries that
// are unloaded again (each session's adapter copy), so its per-thread state is
// a trivially destructible thread_local: nothing may be left for thread exit
// to run inside an unmapped library.
#include <mutex>
#include <string>
#include <vector>

#include "com/runtime.h"
#include "platform/library.h"

namespace {

// A thread's CoInitialize calls not yet balanced. It counts only while its
// epoch is the runtime's: once every apartment of the process has been left
// (perhaps by CoUninitialize on other threads), older counts are stale.
struct ThreadApartment {
  long count;
  unsigned long long epoch;
};
thread_local ThreadApartment tApartment{0, 0};

struct LoadedLibrary {
  std::string path;
  platform::LibraryHandle handle;
  ComCreateInstanceFn create;
  ComCanUnloadNowFn canUnloadNow;  // null: the library stays loaded
};

struct Runtime {
  std::mutex mutex;
  long apartments = 0;           // CoInitialize calls of the process not yet balanced
  unsigned long long epoch = 1;  // advanced each time the last apartment is left
  std::vector<LoadedLibrary> libraries;
};

Runtime& runtime() {
  static Runtime state;
  return state;
}

// The calling thread's count, reset when it belongs to an earlier epoch. Under the runtime mutex.
long& threadCount(const Runtime& state) {
  if (tApartment.epoch != state.epoch) tApartment = {0, state.epoch};
  return tApartment.count;
}

void unloadIdleLibraries(Runtime& state) {
  std::erase_if(state.libraries, [](const LoadedLibrary& library) {
    if (library.canUnloadNow == nullptr || library.canUnloadNow() != S_OK) return false;
    platform::unloadLibrary(library.handle);
    return true;
  });
}

// The loaded library at path, loading it on first use. Under the runtime mutex.
HRESULT libraryFor(Runtime& state, const std::string& path, const LoadedLibrary** found) {
  for (const LoadedLibrary& library : state.libraries) {
    if (library.path == path) {
      *found = &library;
      return S_OK;
    }
  }
  platform::LibraryHandle handle = platform::loadLibrary(path);
  if (handle == nullptr) return CO_E_DLLNOTFOUND;
  auto create = reinterpret_cast<ComCreateInstanceFn>(platform::findSymbol(handle, kComCreateInstanceName));
  if (create == nullptr) {
    platform::unloadLibrary(handle);
    return CO_E_ERRORINDLL;
  }
  auto canUnloadNow = reinterpret_cast<ComCanUnloadNowFn>(platform::findSymbol(handle, kComCanUnloadNowName));
  try {
    state.libraries.push_back({path, handle, create, canUnloadNow});
  } catch (...) {
    platform::unloadLibrary(handle);
    return E_OUTOFMEMORY;
  }
  *found = &state.libraries.back();
  return S_OK;
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
  if (reserved != nullptr) return E_INVALIDARG;
  try {
    Runtime& state = runtime();
    std::lock_guard lock(state.mutex);
    long& count = threadCount(state);
    ++state.apartments;
    return count++ == 0 ? S_OK : S_FALSE;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

void CoUninitialize() {
  try {
    Runtime& state = runtime();
    std::lock_guard lock(state.mutex);
    if (state.apartments == 0) return;  // nothing entered: nothing to leave
    // The service may leave on another thread than the one that entered; the
    // process-wide count still balances.
    long& count = threadCount(state);
    if (count > 0) --count;
    if (--state.apartments == 0) {
      ++state.epoch;
      unloadIdleLibraries(state);
    }
  } catch (...) {
    // Only the mutex could fail; the apartment is then left as it was.
  }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;  // only in-process servers exist here
  try {
    Runtime& state = runtime();
    // Held across the factory call, so the library cannot be unloaded under it.
    std::lock_guard lock(state.mutex);
    if (threadCount(state) == 0) return CO_E_NOTINITIALIZED;
    std::optional<std::string> path = com::registeredLibraryPath(clsid);
    if (!path) return REGDB_E_CLASSNOTREG;
    const LoadedLibrary* library = nullptr;
    HRESULT loaded = libraryFor(state, *path, &library);
    if (FAILED(loaded)) return loaded;
    HRESULT result = library->create(&clsid, &iid, object);
    if (SUCCEEDED(result) && *object == nullptr) result = E_UNEXPECTED;
    if (FAILED(result)) *object = nullptr;
    return result;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT OleRun(IUnknown* object) { return object != nullptr ? S_OK : E_INVALIDARG; }
