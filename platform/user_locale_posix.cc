/*
 * Picks the name of the locale that messages use: setlocale applies the environment, then the
 * LC_MESSAGES category is read back. When setlocale refuses or reports C or POSIX, the raw LC_ALL,
 * LC_MESSAGES or LANG value is used instead.
 */
#include "platform/user_locale.h"

#include <clocale>
#include <cstdlib>

namespace platform {

namespace {

// The variable that decides the messages category, in POSIX precedence.
std::string requestedMessagesLocale() {
  // The first non-empty value wins, so an empty LC_ALL passes the choice on to LC_MESSAGES and
  // then LANG.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

std::string userLocaleName() {
  const char* all = std::setlocale(LC_ALL, "");
  const char* messages = all != nullptr ? std::setlocale(LC_MESSAGES, nullptr) : nullptr;
  std::string name = messages != nullptr ? messages : "";
  if (name.empty() || name == "C" || name == "POSIX") {
    std::string requested = requestedMessagesLocale();
    if (!requested.empty()) name = requested;
  }
  return name.empty() ? std::string("C") : name;
}

}  // namespace platform
