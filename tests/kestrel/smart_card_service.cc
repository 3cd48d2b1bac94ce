/*
 * Asks the PC/SC service for a user-scope context and, once one is granted, fills readers from the
 * NUL-separated name list; only a failed context returns false.
 */
#include "smart_card_service.h"

#include <winscard.h>

#include <cstring>

namespace kestrel_component_test {

bool smartCardServiceAnswers(std::vector<std::string>* readers) {
  readers->clear();
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return false;
  char buffer[4096];
  DWORD length = sizeof buffer;
  // Any listing failure, including having no readers, leaves the list empty but still returns
  // true, because the service did answer.
  if (SCardListReaders(context, nullptr, buffer, &length) == SCARD_S_SUCCESS)
    for (const char* name = buffer; *name && name < buffer + length; name += std::strlen(name) + 1)
      readers->push_back(name);
  SCardReleaseContext(context);
  return true;
}

}  // namespace kestrel_component_test
