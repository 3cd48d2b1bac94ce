/*
 * Keeps one AdapterState per loaded copy, built on first use, and logs the build's date and time.
 */
#include "AdapterProject/AdapterState.h"

#include "PenwrightUtil/Log.h"

namespace adapter {

// The local static is built on the first call and lives until this copy is unloaded.
AdapterState& adapterState() {
  static AdapterState state;
  return state;
}

void logBuildStamp() {
  logNormal("Adatper compile date: ", __DATE__);
  logNormal("Adatper compile time: ", __TIME__);
}

}  // namespace adapter
