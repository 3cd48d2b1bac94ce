// The service words: steering the Monitor, the stop area and the reset.
#pragma once

#include "PenwrightWorker/CommandWords.h"

namespace worker {

// Runs the action of a word that takes the command lock (the caller holds it).
// Other words do nothing here.
void runServiceCommand(CommandWord word);

}  // namespace worker
