/*
 * Sets up crash dumps in one call: installs the process-wide exception handler, then registers one
 * dump callback that is given the fault information.
 */
#include "forensic/ServiceCrashHandler.h"

#include <memory>

#include "forensic/CrashDumpCallBack.h"
#include "forensic/ExceptionHandler.h"
#include "platform/folders.h"

void installServiceCrashHandler(const std::string& prefix, const std::string& folder, int keepCount) {
  using QX::OS::Win32::Forensic::CrashDumpCallBack;
  using QX::OS::Win32::Forensic::Detail::ExceptionHandler;
  ExceptionHandler& handler = ExceptionHandler::instance();
  handler.install();
  handler.registerCallBack(std::make_unique<CrashDumpCallBack>(prefix, folder, keepCount),
                           ExceptionHandler::kWithInformation);
}

void installServiceCrashHandler() {
  // A missing home tmp folder becomes an empty folder string, which means no dump is written.
  installServiceCrashHandler("ORBIXKESTRELPenwright", platform::homeTmpDirectory().value_or(""), 3);
}
