#include "PenwrightWorker/ProgramStart.h"

#include <optional>
#include <string>
#include <vector>

#include "PenwrightUtil/Command.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Paths.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightWorker/WorkerNames.h"

namespace worker {
namespace {

void startProgram(const char* file, const char16_t* argument) {
  std::optional<std::u16string> folder = getModuleDirectory();
  if (!folder) {
    logError("Start program: ", "Program folder not found");
    return;
  }
  std::vector<std::u16string> argv = {*folder + u"/" + utf8ToUtf16(file)};
  if (argument != nullptr) argv.emplace_back(argument);
  startWithoutWaiting(argv);
}

}  // namespace

// The programs started here outlive the Worker, which ends at once: they get
// no terminal or pipe of whoever ran it.
void startWithoutWaiting(const std::vector<std::u16string>& argv) {
  if (!startDetachedCommand(argv)) logError("Start program failed: ", utf16ToUtf8(argv.at(0)).c_str());
}

void startMonitor() { startProgram(kMonitorFile, nullptr); }

void startWatchdog() { startProgram(kWorkerFile, u"-watchdog"); }

void startReset() { startProgram(kWorkerFile, u"-reset"); }

}  // namespace worker
