// Pieces of a command text shared by the commands that take an argument.
#pragma once

#include <string>

namespace worker {

// Everything after the first blank; empty when there is no blank.
std::string textAfterFirstBlank(const std::string& commandText);

}  // namespace worker
