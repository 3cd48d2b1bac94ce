#include "platform/library.h"

#include <dlfcn.h>

namespace platform {

namespace {

// dlerror() is per thread and cleared when read; keep the text until the
// caller asks for it.
thread_local std::string lastError;

void keepError() {
  const char* text = ::dlerror();
  lastError = text != nullptr ? text : "";
}

}  // namespace

LibraryHandle loadLibrary(const std::string& path) {
  ::dlerror();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) keepError();
  return handle;
}

void* findSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  ::dlerror();
  void* address = ::dlsym(library, name);
  if (address == nullptr) keepError();
  return address;
}

bool unloadLibrary(LibraryHandle library) {
  if (library == nullptr) return false;
  ::dlerror();
  if (::dlclose(library) == 0) return true;
  keepError();
  return false;
}

std::string lastLoadError() { return lastError; }

}  // namespace platform
