#include "PenwrightWorker/UninstallerProcess.h"

#include "PenwrightUtil/ProgramControl.h"

namespace worker {

bool uninstallerRunning() { return isProgramRunning(u"Au_.exe") || isProgramRunning(u"Un_A.exe"); }

}  // namespace worker
