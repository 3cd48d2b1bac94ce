/*
 * Polls for an uninstaller process by name and waits, within a bound, for it to end.
 */
#include "PenwrightWorker/UninstallerProcess.h"

#include "PenwrightUtil/ProgramControl.h"
#include "PenwrightUtil/Wait.h"

namespace worker {
namespace {

constexpr uint32_t kLookIntervalMs = 1000;

}  // namespace

bool uninstallerRunning() { return isProgramRunning(u"Au_.exe") || isProgramRunning(u"Un_A.exe"); }

void waitForUninstaller(int looks, uint32_t settleMs, const std::function<void()>& beforeFirstWait) {
  // No uninstaller at the first look means no one-second wait and no beforeFirstWait, only
  // settleMs.
  for (int look = 0; look < looks && uninstallerRunning(); ++look) {
    if (look == 0 && beforeFirstWait) beforeFirstWait();
    interruptibleWait(kLookIntervalMs);
  }
  interruptibleWait(settleMs);
}

}  // namespace worker
