// What the component's method files share: the argument helpers and the
// method shapes (guarded, textMethod, codeMethod, statusMethod) of
// KestrelObject. Internal to this folder; included by the files that define
// KestrelObject's methods, one file per group of methods.
#pragma once

#include <openssl/err.h>

#include <new>
#include <string>
#include <vector>

#include "KestrelComponent/BstrText.h"
#include "KestrelComponent/Component.h"
#include "KestrelComponent/Secret.h"
#include "KestrelComponent/TokenUseLock.h"

namespace kestrel {

// Text arguments in UTF-8; one that is not valid UTF-16 makes the call invalid.
class Arguments {
 public:
  std::string text(BSTR value) {
    std::string out;
    if (!utf8FromBstr(value, &out)) valid_ = false;
    return out;
  }
  bool valid() const { return valid_; }

 private:
  bool valid_ = true;
};

// The PEM title of CAPIEncode / CAPIDecode: a text, or nothing.
inline bool titleFromVariant(const VARIANT& value, std::string* title) {
  title->clear();
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return true;
  return value.vt == VT_BSTR && utf8FromBstr(value.bstrVal, title);
}

// bAdvReaderList: reader names separated by ";" (the form ListReaders gives).
inline std::vector<std::string> readerList(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The identity selection of the signing calls; a null BSTR is an argument the
// call does not have (no condition).
inline Selection signingSelection(Arguments& args, BSTR subject, BSTR issuer, BSTR provider, LONG keyUsage,
                                  BSTR readerName, BSTR readerNames) {
  Selection selection;
  selection.subject = args.text(subject);
  selection.issuer = args.text(issuer);
  selection.provider = args.text(provider);
  selection.reader = args.text(readerName);
  selection.readers = readerList(args.text(readerNames));
  selection.keyUsage = keyUsage;
  return selection;
}

inline bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

template <class Body>
HRESULT KestrelObject::guarded(Body&& body) noexcept {
  HRESULT result = E_FAIL;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    TokenUseLock tokens;
    result = body();
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  } catch (...) {
    result = E_FAIL;
  }
  // Nothing of one call's library errors may leak into the next.
  ERR_clear_error();
  return result;
}

template <class Body>
HRESULT KestrelObject::textMethod(BSTR* result, Body&& body) noexcept {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  return guarded([&]() -> HRESULT {
    SecretText text;
    Status status = body(&text.value());
    BSTR out = status.ok() ? newBstr(text.value()) : nullptr;
    // Certificates may carry names that are not valid UTF-8.
    if (status.ok() && out == nullptr) status = kBadFormat;
    errors_.record(status);
    *result = out;
    return S_OK;
  });
}

template <class Body>
HRESULT KestrelObject::codeMethod(LONG* result, Body&& body) noexcept {
  if (result == nullptr) return E_POINTER;
  *result = 0;
  return guarded([&]() -> HRESULT {
    Status status = body();
    errors_.record(status);
    *result = status.code;
    return S_OK;
  });
}

template <class Body>
HRESULT KestrelObject::statusMethod(Body&& body) noexcept {
  return guarded([&]() -> HRESULT {
    errors_.record(body());
    return S_OK;
  });
}

}  // namespace kestrel
