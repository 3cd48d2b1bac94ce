/*
 * Cuts a command's argument off at the first blank, so any later blanks stay in the argument.
 */
#include "PenwrightWorker/CommandText.h"

namespace worker {

std::string textAfterFirstBlank(const std::string& commandText) {
  const size_t blank = commandText.find(' ');
  return blank == std::string::npos ? std::string() : commandText.substr(blank + 1);
}

}  // namespace worker
