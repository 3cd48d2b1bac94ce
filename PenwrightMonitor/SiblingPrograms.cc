/*
 * Starts the updater beside the Monitor and the business settings program in the data folder as
 * detached processes, logging the path of each and, for the updater, an error code.
 */
#include "PenwrightMonitor/SiblingPrograms.h"

#include <cerrno>
#include <optional>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Paths.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/Wait.h"
#include "platform/process.h"

namespace monitor {

namespace {

constexpr uint32_t kAfterUpdateCheckMs = 1000;
// The code Windows reports for a program file that is not there.
constexpr int kFileNotFound = 2;

}  // namespace

void startUpdateCheck() {
  std::string path = utf16ToUtf8(getModuleDirectory().value_or(std::u16string())) + "/PenwrightUpgrader";
  logNormal("Check Penwright: ", path.c_str());
  errno = 0;
  bool started = platform::startDetached({path, "-checkupdate"});
  // errno is cleared first so that a stale value is not reported; a failed start that sets no
  // errno is logged as 2, and a success is logged as 0.
  int error = started ? 0 : (errno != 0 ? errno : kFileNotFound);
  logNormalNumber("ShellExecute error:", error);
  interruptibleWait(kAfterUpdateCheckMs);
}

void startBusinessSettings(const std::u16string& dataFolder) {
  std::u16string path = dataFolder + u"/SecureLinkSetup/SecureLinkSetup";
  logNormal("setting SecureConnectionInfo", "");
  logNormalWide("filepath: ", path.c_str());
  // Started without waiting for it.
  if (!platform::startDetached({utf16ToUtf8(path)})) {
    logError("Start SecureLinkSetup: ", "Fail");
  }
}

}  // namespace monitor
