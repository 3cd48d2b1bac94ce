// The account the process runs under.
#include "platform/user.h"

#include "platform/posix_internal.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace detail {

// Starts with the buffer size sysconf suggests, or 16384 when it has none, and doubles it on
// ERANGE until the buffer reaches 1 MiB. The answer is nullopt when no entry is found or the
// lookup still fails.
std::optional<PasswordEntry> realUserEntry() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* result = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (result == nullptr) return std::nullopt;
  return PasswordEntry{result->pw_name ? result->pw_name : "", result->pw_dir ? result->pw_dir : ""};
}

}  // namespace detail

// An entry with an empty name also falls back to $USER, and an empty $USER gives nullopt.
std::optional<std::string> currentUserName() {
  auto entry = detail::realUserEntry();
  if (entry && !entry->name.empty()) return entry->name;
  const char* user = std::getenv("USER");
  if (user != nullptr && user[0] != '\0') return std::string(user);
  return std::nullopt;
}

}  // namespace platform
