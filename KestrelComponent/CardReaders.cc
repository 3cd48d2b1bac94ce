// Card readers through pcsc-lite.
#include "KestrelComponent/CardReaders.h"

#include <winscard.h>

#include <string>
#include <vector>

namespace kestrel::providers {

std::vector<std::string> listCardReaders(ErrorCode* error) {
  std::vector<std::string> names;
  *error = kNoReaders;
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return names;
  std::string buffer;
  LONG rv = SCARD_E_INSUFFICIENT_BUFFER;
  // A reader plugged in between the two calls makes the list longer: ask again.
  for (int attempt = 0; attempt < 3 && rv == SCARD_E_INSUFFICIENT_BUFFER; ++attempt) {
    DWORD length = 0;
    rv = SCardListReaders(context, nullptr, nullptr, &length);
    if (rv != SCARD_S_SUCCESS || length == 0) break;
    buffer.assign(length, '\0');
    rv = SCardListReaders(context, nullptr, buffer.data(), &length);
    if (rv == SCARD_S_SUCCESS) buffer.resize(length);
  }
  SCardReleaseContext(context);
  if (rv != SCARD_S_SUCCESS) return names;
  // A multi-string: names ended by NUL, the list by an empty name.
  size_t start = 0;
  while (start < buffer.size() && buffer[start] != '\0') {
    size_t end = buffer.find('\0', start);
    if (end == std::string::npos) end = buffer.size();
    names.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  if (!names.empty()) *error = kOk;
  return names;
}

}  // namespace kestrel::providers
