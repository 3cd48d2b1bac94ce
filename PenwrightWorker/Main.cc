#include <string>

#include "PenwrightWorker/Worker.h"

int main(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return runWorker(text);
}
