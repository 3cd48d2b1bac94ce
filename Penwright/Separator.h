// The 79-character "=" line that frames start-up and each answered request in
// the log.
#pragma once

// Writes the line while logging is on.
void logSeparatorLine();
