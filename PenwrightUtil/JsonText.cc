// Allocation of the map's texts: plain malloc so either side of the adapter
// boundary may release them, wiped on release since values may be secret.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "PenwrightUtil/JsonInternal.h"
#include "PenwrightUtil/Log.h"

char* json_internal::copyText(const char* text, size_t length) {
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    logToolMemoryFail(__LINE__);
    return nullptr;
  }
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void json_internal::wipeAndFree(char* text) {
  if (text == nullptr) return;
  explicit_bzero(text, std::strlen(text));
  std::free(text);
}
