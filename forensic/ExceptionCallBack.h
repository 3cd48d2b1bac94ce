// What the crash handler hands to its callbacks, and the callback interface.
#pragma once

#include <signal.h>
#include <ucontext.h>

namespace QX::OS::Win32::Forensic {

// The fault as the system reports it (the stand-in of the exception record and
// context): the signal, its details and the registers of the faulting thread.
struct ExceptionInformation {
  int signalNumber = 0;
  const siginfo_t* signalInfo = nullptr;
  const ucontext_t* context = nullptr;
};

namespace Detail {

class IExceptionCallBack {
 public:
  virtual ~IExceptionCallBack() = default;
  // Runs inside the signal handler on the crashing thread: async-signal-safe
  // calls only. info is null for a callback registered without information.
  virtual void onException(const ExceptionInformation* info) noexcept = 0;
};

}  // namespace Detail
}  // namespace QX::OS::Win32::Forensic
