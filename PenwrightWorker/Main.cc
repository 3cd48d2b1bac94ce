// Entry of the Worker: the whole command line after the program name is one
// command text.
#include <exception>
#include <string>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/SessionNotifications.h"
#include "PenwrightWorker/Worker.h"

int main(int argc, char** argv) {
  try {
    std::string text;
    for (int i = 1; i < argc; ++i) {
      if (i > 1) text += ' ';
      text += argv[i];
    }
    // Only the watchdog listens; a locked session must reach it like the others.
    attachSessionNotifications();
    return runWorker(text);
  } catch (const std::exception& error) {
    logError("exception occurred: ", error.what());
  } catch (...) {
    logError("exception occurred: ", "unknown exception");
  }
  return 0;
}
