// The system random generator: getrandom(), from the urandom pool.
#include "platform/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Only for a kernel without getrandom (ENOSYS).
bool fillFromDevice(unsigned char* out, size_t length) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::read(fd, out + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == length;
}

}  // namespace

bool fillRandomBytes(void* buf, size_t length) {
  if (length == 0) return true;
  if (buf == nullptr) return false;
  auto* out = static_cast<unsigned char*>(buf);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::getrandom(out + done, length - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSYS) return fillFromDevice(out + done, length - done);
      return false;
    }
    done += static_cast<size_t>(n);  // a short read (large request or a signal): go on
  }
  return true;
}

}  // namespace platform
