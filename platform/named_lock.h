// Named locks: the per-user named mutex and the machine-wide log lock, both
// exclusive flock()s on lock files. A lock dies with its holder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class NamedLock {
 public:
  ~NamedLock();  // releases the lock
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

 private:
  friend std::unique_ptr<NamedLock> acquireLockFile(const std::string&, uint32_t);
  friend std::unique_ptr<NamedLock> acquireLogLock();
  explicit NamedLock(int fd) : fd_(fd) {}
  int fd_;
};

// Takes the exclusive lock on the file at path (created 0600 when missing,
// never through a symbolic link), polling until timeoutMs passes (kInfinite
// from process.h waits for ever). nullptr on time-out or error. Two threads of
// one process contend like two processes.
std::unique_ptr<NamedLock> acquireLockFile(const std::string& path, uint32_t timeoutMs);

// Per-user named mutex: <user temp>/locks/<fullName>.lock, where fullName is
// already "<user>_<name>". Characters that cannot stand in a file name ("/")
// are replaced by "_".
std::unique_ptr<NamedLock> acquireUserLock(const std::string& fullName, uint32_t timeoutMs);

// The machine-wide log lock (/run/lock/QXLog.lock, else /tmp/QXLog.lock;
// $PENWRIGHT_ROOT/lock/QXLog.lock in the sandbox), created 0666. Waited for at
// most 5 seconds, since any user may hold this file. nullptr when it cannot be
// opened or was not obtained in time: lines are then written without it.
std::unique_ptr<NamedLock> acquireLogLock();

}  // namespace platform
