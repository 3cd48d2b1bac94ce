// How an operation ends: a component error code for what the page caused or
// can fix, with the underlying library's detail; and what the object keeps of
// the last operation for GetErrorCode, GetErrorReference and
// GetErrorSignature. Failures of the component itself (a library failing
// where it cannot fail for input reasons) are thrown as ComponentFailure and
// become a failing HRESULT at the interface.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "KestrelComponent/Errors.h"

namespace kestrel {

struct Status {
  ErrorCode code = kOk;
  int32_t reference = 0;  // X509 verify error, CKR value, else 0

  Status() = default;
  Status(ErrorCode c, int32_t ref = 0) : code(c), reference(ref) {}  // NOLINT: a code is a status
  bool ok() const { return code == kOk; }
};

class ComponentFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ComponentFailure when a library call that has no input reason to
// fail did fail; returns value otherwise.
template <class T>
T* required(T* value, const char* what) {
  if (value == nullptr) throw ComponentFailure(what);
  return value;
}
inline void required(int result, const char* what) {
  if (result <= 0) throw ComponentFailure(what);
}

struct ErrorState {
  int32_t code = kOk;
  int32_t reference = 0;
  int32_t signature = kOk;  // outcome of the last signature check alone

  void record(const Status& status) {
    code = status.code;
    reference = status.reference;
  }
};

}  // namespace kestrel
