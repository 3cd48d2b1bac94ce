// Named locks: an exclusive flock() on a lock file. Every acquire opens its own
// open file description, so two threads of one process contend like two
// processes; the kernel drops the lock when its holder dies. Lock files are
// never removed (removing one while somebody waits on it would split the lock).
#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/posix_internal.h"

namespace platform {

namespace {

// How often a held lock is tried again.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// The log lock is waited for this long at most: a machine-wide file anybody may
// lock must not stop a program for ever; after that the line goes without it.
constexpr uint32_t kLogLockTimeoutMs = 5000;

}  // namespace

namespace detail {

int openLockFile(const std::string& path, unsigned mode) {
  // flock() needs no write access, so an existing lock file made by another user
  // is opened read-only. It is opened before trying O_CREAT, because with
  // fs.protected_regular an O_CREAT open of another user's file in a sticky
  // folder (/tmp, /run/lock) fails even when the file exists.
  const int base = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), base);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) continue;  // made by somebody else meanwhile
      created = fd >= 0;
    }
    if (fd < 0) return -1;
    if (created) ::fchmod(fd, mode);  // the umask must not narrow a shared lock file
    return detail::keepIfRegularFile(fd);
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace detail

NamedLock::~NamedLock() {
  if (fd_ >= 0) {
    // Unlock explicitly: a child forked meanwhile may still share the
    // description until its exec, and must not keep the lock alive.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

std::unique_ptr<NamedLock> acquireLockFile(const std::string& path, uint32_t timeoutMs) {
  int fd = detail::openLockFile(path, 0600);
  if (fd < 0) return nullptr;
  detail::Deadline deadline(timeoutMs);
  for (;;) {
    int result = deadline.infinite() ? ::flock(fd, LOCK_EX) : ::flock(fd, LOCK_EX | LOCK_NB);
    if (result == 0) return std::unique_ptr<NamedLock>(new NamedLock(fd));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || deadline.expired()) break;
    auto left = std::chrono::milliseconds(deadline.remainingMs(static_cast<int>(kPollInterval.count())));
    std::this_thread::sleep_for(left);
  }
  ::close(fd);
  return nullptr;
}

std::unique_ptr<NamedLock> acquireUserLock(const std::string& fullName, uint32_t timeoutMs) {
  auto folder = userTempSubdirectory("locks");
  if (!folder) return nullptr;
  std::string file = fullName;
  for (char& c : file) {
    if (c == '/' || c == '\0') c = '_';
  }
  return acquireLockFile(*folder + "/" + file + ".lock", timeoutMs);
}

std::unique_ptr<NamedLock> acquireLogLock() {
  std::string folder = machineLockDirectory();
  std::string path = folder + "/QXLog.lock";
  bool sandbox = detail::penwrightRoot().has_value();
  if (sandbox) ::mkdir(folder.c_str(), 0755);  // the sandbox's lock folder may not exist yet
  int fd = detail::openLockFile(path, 0666);
  if (fd < 0 && !sandbox && folder != "/tmp") fd = detail::openLockFile("/tmp/QXLog.lock", 0666);
  if (fd < 0) return nullptr;
  // Re-use the common polling loop with this descriptor.
  detail::Deadline deadline(kLogLockTimeoutMs);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<NamedLock>(new NamedLock(fd));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || deadline.expired()) break;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(deadline.remainingMs(static_cast<int>(kPollInterval.count()))));
  }
  ::close(fd);
  return nullptr;
}

}  // namespace platform
