// The Worker's command words.
#pragma once

#include <string>

// Runs one command text (the whole command line after the program name) and
// returns the exit code.
int runWorker(const std::string& commandText);
