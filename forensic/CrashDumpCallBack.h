// The dump-writing callback of the crash handler: keeps the dump folder to the
// newest dumps, then writes one dump named prefix + seconds since 1970 + ".dmp"
// (ten digits for present dates). When the folder does not exist, nothing is
// written and nothing deleted.
#pragma once

#include <string>

#include "forensic/ExceptionCallBack.h"

namespace QX::OS::Win32::Forensic {

class CrashDumpCallBack : public Detail::IExceptionCallBack {
 public:
  // Prepares all the crash-time work needs (paths, the unwinder), so that
  // onException allocates nothing. Throws std::length_error for a prefix too
  // long for a file name.
  CrashDumpCallBack(std::string prefix, std::string folder, int keepCount);
  ~CrashDumpCallBack() override;

  // Async-signal-safe. The dump file is private to the user (0600), replaced
  // when it exists, never through a link.
  void onException(const ExceptionInformation* info) noexcept override;

 private:
  std::string folder_;
  std::string prefix_;
  int keepCount_;
};

}  // namespace QX::OS::Win32::Forensic
