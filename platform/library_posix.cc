#include "platform/library.h"

#include <dlfcn.h>

#include <cstdio>

namespace platform {

namespace {

// dlerror() is per thread and cleared when read; keep the text until the
// caller asks for it. A plain array: a thread_local with a destructor would
// pin any library this layer is linked into (the adapter) until thread exit,
// so dlclose could no longer unload it.
thread_local char lastError[512];

void keepError() {
  const char* text = ::dlerror();
  std::snprintf(lastError, sizeof lastError, "%s", text != nullptr ? text : "");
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

std::string libraryPathOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

std::string lastLoadError() { return lastError; }

}  // namespace platform
