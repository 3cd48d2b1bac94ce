// The library's only exports: the factory the component runtime looks up and
// the unload check. Everything else in the library stays hidden.
#include <dlfcn.h>
#include <libp11.h>
#include <libxml/parser.h>
#include <openssl/crypto.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/xmlsec.h>

#include <new>

#include "KestrelComponent/Component.h"
#include "com/runtime.h"

namespace {

// Keeps the library that holds symbol loaded for the life of the process.
void pinLibraryOf(const void* symbol) {
  Dl_info info;
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return;
  // RTLD_NOLOAD: only a library that is already there; the handle is kept on purpose.
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// libp11 and OpenSSL keep process-wide state (method tables, ex_data indexes,
// exit handlers) that other copies of this component and the host still use
// after this copy is unloaded: they must never be unloaded with it.
__attribute__((constructor)) void pinSharedLibraries() {
  pinLibraryOf(reinterpret_cast<const void*>(&PKCS11_CTX_new));
  pinLibraryOf(reinterpret_cast<const void*>(&OPENSSL_init_crypto));
  // libxml2 and xmlsec are initialised once per process and never shut down.
  pinLibraryOf(reinterpret_cast<const void*>(&xmlInitParser));
  pinLibraryOf(reinterpret_cast<const void*>(&xmlSecInit));
  pinLibraryOf(reinterpret_cast<const void*>(&xmlSecOpenSSLInit));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT ComCreateInstance(const CLSID* clsid, const IID* iid,
                                                                            void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid == nullptr || iid == nullptr) return E_INVALIDARG;
  try {
    if (!(*clsid == CLSID_KestrelComponent)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* created = new kestrel::KestrelObject();
    HRESULT result = created->QueryInterface(*iid, object);
    created->Release();  // the interface asked for holds the object now, if any
    return result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

extern "C" __attribute__((visibility("default"))) HRESULT ComCanUnloadNow() {
  return kestrel::KestrelObject::liveObjects() == 0 ? S_OK : S_FALSE;
}
