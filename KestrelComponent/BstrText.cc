// UTF-8 <-> UTF-16 through glibc's iconv, whose built-in Unicode converters
// reject invalid sequences (EILSEQ / EINVAL) rather than guessing.
#include "KestrelComponent/BstrText.h"

#include <iconv.h>

#include <bit>
#include <new>

#include "KestrelComponent/ErrorState.h"

namespace kestrel {
namespace {

// BSTR code units are in the machine's byte order.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Converts all of input into out (which must be large enough); the number of
// bytes written, or -1 for an invalid or incomplete sequence.
long convert(const char* to, const char* from, const char* input, size_t inputSize, char* out,
             size_t outSize) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw ComponentFailure("iconv_open");
  char* in = const_cast<char*>(input);
  size_t inLeft = inputSize;
  char* outPtr = out;
  size_t outLeft = outSize;
  size_t done = inputSize == 0 ? 0 : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || inLeft != 0) return -1;
  return static_cast<long>(outSize - outLeft);
}

template <class Text>
bool toUtf8(BSTR text, Text* out) {
  size_t units = SysStringLen(text);
  // A code unit gives at most three UTF-8 bytes (a surrogate pair gives four for two).
  out->resize(units * 3);
  long written = convert("UTF-8", kUtf16, reinterpret_cast<const char*>(text), units * sizeof(OLECHAR),
                         out->data(), out->size());
  if (written < 0) {
    out->clear();
    return false;
  }
  out->resize(static_cast<size_t>(written));
  return true;
}

}  // namespace

bool utf8FromBstr(BSTR text, std::string* out) { return toUtf8(text, out); }

bool utf8FromBstr(BSTR text, SecretText* out) {
  out->wipe();
  size_t units = SysStringLen(text);
  out->value().reserve(units * 3);
  bool ok = toUtf8(text, &out->value());
  if (!ok) out->wipe();
  return ok;
}

bool isUtf8(std::string_view bytes) {
  // Ill-formed sequences include overlong forms, surrogates and values above U+10FFFF.
  std::u16string scratch(bytes.size(), u'\0');
  bool valid = convert(kUtf16, "UTF-8", bytes.data(), bytes.size(), reinterpret_cast<char*>(scratch.data()),
                       scratch.size() * sizeof(char16_t)) >= 0;
  OPENSSL_cleanse(scratch.data(), scratch.size() * sizeof(char16_t));
  return valid;
}

BSTR newBstr(std::string_view utf8) {
  // A UTF-8 byte gives at most one UTF-16 code unit.
  std::u16string units(utf8.size(), u'\0');
  long written = convert(kUtf16, "UTF-8", utf8.data(), utf8.size(), reinterpret_cast<char*>(units.data()),
                         units.size() * sizeof(char16_t));
  BSTR out = written < 0 ? nullptr : SysAllocStringLen(units.data(), static_cast<UINT>(written / sizeof(char16_t)));
  // The text may be a decoded secret: leave no copy behind.
  OPENSSL_cleanse(units.data(), units.size() * sizeof(char16_t));
  if (written >= 0 && out == nullptr) throw std::bad_alloc();
  return out;
}

}  // namespace kestrel
