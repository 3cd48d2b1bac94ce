// Pulsed named event: <user temp>/<name>.event holds a generation counter as
// decimal text. A pulse adds one under an exclusive flock; readers take a
// shared flock. A waiter watches the file with inotify (falling back to a 10 ms
// poll) until the counter differs from the value it last saw.
#include "platform/named_event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/folders.h"
#include "platform/posix_internal.h"

namespace platform {

namespace {

// Poll interval when inotify cannot watch the file.
constexpr int kPollMs = 10;
// With inotify the counter is still read at this interval, as a safety net.
constexpr int kWatchedRecheckMs = 250;

std::optional<std::string> eventPath(const std::string& name) {
  auto folder = userTempDirectory();
  if (!folder) return std::nullopt;
  std::string file = name;
  for (char& c : file) {
    if (c == '/' || c == '\0') c = '_';
  }
  return *folder + "/" + file + ".event";
}

// Opens the event file (created 0600 when create), never through a link and
// never blocking on something that is not a regular file.
int openEventFile(const std::string& path, bool create) {
  int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? (O_RDWR | O_CREAT) : O_RDONLY);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return -1;
  return detail::keepIfRegularFile(fd);
}

bool lockFd(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Parses the counter at the start of fd (leading decimal digits; none = 0).
bool readCounterFd(int fd, uint64_t* value) {
  char buffer[32];
  ssize_t n;
  do {
    n = ::pread(fd, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  uint64_t result = 0;
  for (ssize_t i = 0; i < n && buffer[i] >= '0' && buffer[i] <= '9'; ++i) {
    result = result * 10 + static_cast<uint64_t>(buffer[i] - '0');
  }
  *value = result;
  return true;
}

bool readCounter(const std::string& path, uint64_t* value) {
  int fd = openEventFile(path, false);
  if (fd < 0) return false;
  bool ok = lockFd(fd, LOCK_SH) && readCounterFd(fd, value);
  ::close(fd);  // also drops the shared lock
  return ok;
}

}  // namespace

NamedEvent::~NamedEvent() = default;

std::unique_ptr<NamedEvent> createNamedEvent(const std::string& name) {
  auto path = eventPath(name);
  if (!path) return nullptr;
  int fd = openEventFile(*path, true);
  if (fd < 0) return nullptr;
  uint64_t value = 0;
  bool ok = lockFd(fd, LOCK_SH) && readCounterFd(fd, &value);
  ::close(fd);
  if (!ok) return nullptr;
  return std::unique_ptr<NamedEvent>(new NamedEvent(*path, value));
}

std::unique_ptr<NamedEvent> openNamedEvent(const std::string& name) {
  auto path = eventPath(name);
  if (!path) return nullptr;
  uint64_t value = 0;
  if (!readCounter(*path, &value)) return nullptr;
  return std::unique_ptr<NamedEvent>(new NamedEvent(*path, value));
}

bool NamedEvent::pulse() {
  // O_CREAT: a pulse on an event whose file was removed makes it again.
  int fd = openEventFile(path_, true);
  if (fd < 0) return false;
  bool ok = false;
  uint64_t value = 0;
  if (lockFd(fd, LOCK_EX) && readCounterFd(fd, &value)) {
    std::string text = std::to_string(value + 1) + "\n";
    ssize_t n;
    do {
      n = ::pwrite(fd, text.data(), text.size(), 0);
    } while (n < 0 && errno == EINTR);
    ok = n == static_cast<ssize_t>(text.size()) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  }
  ::close(fd);  // releases the lock; IN_CLOSE_WRITE wakes the watchers
  return ok;
}

bool NamedEvent::wait(uint32_t timeoutMs) {
  detail::Deadline deadline(timeoutMs);
  int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  int watch = -1;
  auto addWatch = [&] {
    if (watcher >= 0) {
      watch = ::inotify_add_watch(watcher, path_.c_str(),
                                  IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
    }
  };
  // The watch is set before the first read, so no pulse falls between the two.
  addWatch();
  bool seen = false;
  for (;;) {
    uint64_t value;
    if (readCounter(path_, &value) && value != seen_) {
      seen_ = value;
      seen = true;
      break;
    }
    if (deadline.expired()) break;
    if (watch >= 0) {
      struct pollfd p = {watcher, POLLIN, 0};
      int ready = ::poll(&p, 1, deadline.remainingMs(kWatchedRecheckMs));
      if (ready > 0) {
        alignas(struct inotify_event) char events[4096];
        ssize_t n;
        while ((n = ::read(watcher, events, sizeof events)) > 0) {
          for (ssize_t i = 0; i < n;) {
            auto* event = reinterpret_cast<struct inotify_event*>(events + i);
            if (event->mask & IN_IGNORED) watch = -1;  // file removed or moved away
            i += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
          }
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(deadline.remainingMs(kPollMs)));
      addWatch();  // the file may be back
    }
  }
  if (watcher >= 0) ::close(watcher);
  return seen;
}

}  // namespace platform
