// Internal to the platform layer: small helpers shared by the POSIX
// implementation files. Nothing outside platform/ includes this header.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/process.h"

namespace platform::detail {

// The system's message for an errno value (thread-safe, GNU strerror_r).
inline std::string errnoText(int error) {
  char buffer[256];
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

// Keeps an open descriptor only when it names a regular file, so a FIFO, device
// or folder planted where a file of ours belongs is never read, written or
// waited on. Otherwise closes it and answers -1 with errno EISDIR or EINVAL.
// st, when given, receives the file's status.
inline int keepIfRegularFile(int fd, struct stat* st = nullptr) {
  struct stat own;
  struct stat* status = st != nullptr ? st : &own;
  if (::fstat(fd, status) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  if (!S_ISREG(status->st_mode)) {
    ::close(fd);
    errno = S_ISDIR(status->st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  return fd;
}

// $PENWRIGHT_ROOT when it is set to an absolute path, with trailing "/" removed
// (so "/" gives ""); nullopt when unset, empty or relative.
std::optional<std::string> penwrightRoot();

// The real user's entry of the password database: its login name and home
// folder (either may be empty when the database has no entry).
struct PasswordEntry {
  std::string name;
  std::string home;
};
std::optional<PasswordEntry> realUserEntry();

// Makes path a private folder of the user: created 0700 when missing (missing
// parents too when createParents), then accepted only when it is a directory (not
// a link) owned by the real user with mode exactly 0700.
std::optional<std::string> ensurePrivateDirectory(const std::string& path, bool createParents);

// Opens (or creates with mode, then fchmod to mode against the umask) a lock
// file without following a final link and without blocking on a FIFO. Only a
// regular file is accepted. Returns the descriptor (close-on-exec) or -1 with errno.
int openLockFile(const std::string& path, unsigned mode);

// The executable execvp would run for name: name itself when it has a "/",
// else the first executable regular file of that name in $PATH.
std::optional<std::string> resolveExecutable(const std::string& name);

// A time-out on the monotonic clock; kInfinite never expires.
class Deadline {
 public:
  explicit Deadline(uint32_t timeoutMs)
      : infinite_(timeoutMs == kInfinite),
        end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
  bool infinite() const { return infinite_; }
  bool expired() const { return !infinite_ && std::chrono::steady_clock::now() >= end_; }
  // Milliseconds left, at most cap (rounded up so a poll does not end early).
  int remainingMs(int cap) const {
    if (infinite_) return cap;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(end_ - std::chrono::steady_clock::now()).count();
    if (left <= 0) return 0;
    long long ms = (left + 999) / 1000;
    return ms < cap ? static_cast<int>(ms) : cap;
  }

 private:
  bool infinite_;
  std::chrono::steady_clock::time_point end_;
};

}  // namespace platform::detail
