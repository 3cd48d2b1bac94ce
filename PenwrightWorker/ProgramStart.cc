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

constexpr int kCannotStart = 1;

void startProgram(const char* file, const char16_t* argument) {
  std::optional<std::u16string> folder = getModuleDirectory();
  if (!folder) {
    logError("Start program: ", "Program folder not found");
    return;
  }
  std::vector<std::u16string> argv = {*folder + u"/" + utf8ToUtf16(file)};
  if (argument != nullptr) argv.emplace_back(argument);
  if (runCommand(argv, 0) == kCannotStart) logError("Start program failed: ", file);
}

}  // namespace

void startMonitor() { startProgram(kMonitorFile, nullptr); }

void startWatchdog() { startProgram(kWorkerFile, u"-watchdog"); }

void startReset() { startProgram(kWorkerFile, u"-reset"); }

}  // namespace worker
