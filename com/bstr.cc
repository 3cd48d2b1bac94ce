#include "com/bstr.h"

#include <cstdlib>
#include <cstring>

// Block layout: [uint32 byte length][text bytes][zero char16_t]. Only malloc
// and free touch it, so a string from any copy of this runtime can be freed by
// any other.

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
// Byte lengths stay within 32 bits with room for the prefix and terminator.
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

uint32_t* prefixOf(BSTR text) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix); }

// A block with room for byteLength bytes, zero-filled, terminated.
BSTR allocateBytes(UINT byteLength) {
  if (byteLength > kMaxBytes) return nullptr;
  size_t total = kPrefix + size_t{byteLength} + sizeof(OLECHAR);
  char* block = static_cast<char*>(std::calloc(1, total));
  if (block == nullptr) return nullptr;
  uint32_t length = byteLength;
  std::memcpy(block, &length, kPrefix);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  size_t length = 0;
  while (text[length] != 0) ++length;
  if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return SysAllocStringByteLen(reinterpret_cast<const char*>(text), length * UINT{sizeof(OLECHAR)});
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
  BSTR text = allocateBytes(length);
  if (text != nullptr && bytes != nullptr && length != 0) std::memcpy(text, bytes, length);
  return text;
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(prefixOf(text));
}

UINT SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t length;
  std::memcpy(&length, prefixOf(text), kPrefix);
  return length;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / UINT{sizeof(OLECHAR)}; }

namespace com {

BSTR copyString(BSTR text, bool* failed) {
  if (text == nullptr) return nullptr;
  BSTR copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
  if (copy == nullptr) *failed = true;
  return copy;
}

void secureFreeString(BSTR text) {
  if (text == nullptr) return;
  // The text and its terminator; the length prefix carries nothing secret.
  explicit_bzero(text, size_t{SysStringByteLen(text)} + sizeof(OLECHAR));
  SysFreeString(text);
}

}  // namespace com
