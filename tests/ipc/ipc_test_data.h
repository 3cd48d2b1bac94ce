// Data shared by the message window tests and their peer program.
#pragma once

#include <cstddef>
#include <string>

namespace ipc_test {

// size bytes of a fixed pattern that includes NUL and high bytes, so a
// receiver that treats the data as text or cuts it short is caught.
inline std::string patternData(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return data;
}

}  // namespace ipc_test
