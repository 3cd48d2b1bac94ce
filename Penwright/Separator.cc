/*
 * Writes a fixed line of "=" at debug level, and only while logging is on.
 */
#include "Penwright/Separator.h"

#include "PenwrightUtil/Log.h"

void logSeparatorLine() {
  if (!logIsOn()) return;
  logWrite(LOG_LEVEL_DEBUG, "%s",
           "===============================================================================");
}
