#include "PenwrightWorker/Worker.h"

int runWorker(const std::string&) { return 0; }
