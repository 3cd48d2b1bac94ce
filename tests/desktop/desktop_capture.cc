// Saves the screen of $DISPLAY to the PNG file named on the command line
// (for the Monitor screenshot test).
#include <cstdio>

#include "platform/screen_capture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
    return 2;
  }
  return platform::captureScreenPng(argv[1]) ? 0 : 1;
}
