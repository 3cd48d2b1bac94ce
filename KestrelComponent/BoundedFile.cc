#include "KestrelComponent/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrel {

bool readBoundedFile(const std::string& path, size_t maxBytes, SecretText* content) {
  content->wipe();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat status;
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
            static_cast<unsigned long long>(status.st_size) <= maxBytes;
  if (ok) {
    // One byte more than the limit shows a file that grew after fstat.
    content->value().resize(maxBytes + 1);
    size_t total = 0;
    while (total < content->value().size()) {
      ssize_t n = ::read(fd, content->value().data() + total, content->value().size() - total);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      total += static_cast<size_t>(n);
    }
    ok = ok && total <= maxBytes;
    content->value().resize(total);
  }
  ::close(fd);
  if (!ok) content->wipe();
  return ok;
}

}  // namespace kestrel
