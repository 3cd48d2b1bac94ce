/*
 * Lets CAPI_ReadFile read only the file picked in the dialog. remember records the path together
 * with the device and inode that lstat reports. read opens that exact path again, checks through
 * fstat that the same regular file is still there, and reads at most kMaxPickedFileBytes.
 */
#include "KestrelComponent/PickedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/BstrText.h"

namespace kestrel {

void PickedFile::remember(const std::string& path) {
  forget();
  struct stat st {};
  // lstat is used rather than stat, so a symbolic link is not a regular file here and picking a
  // link leaves nothing remembered.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  path_ = path;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  known_ = true;
}

void PickedFile::forget() {
  path_.clear();
  known_ = false;
  device_ = 0;
  inode_ = 0;
}

Status PickedFile::read(const std::string& path, int32_t flags, std::string* out) const {
  out->clear();
  // The path is compared byte for byte with the remembered one.
  if (!known_ || path != path_) return kFileError;
  // O_NONBLOCK: a FIFO put in its place must not hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return kFileError;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_ &&
            st.st_size >= 0 && static_cast<unsigned long long>(st.st_size) <= kMaxPickedFileBytes;
  SecretText content;
  if (ok) {
    // One byte more than the limit shows a file that grew after fstat.
    content.value().resize(kMaxPickedFileBytes + 1);
    size_t total = 0;
    while (total < content.value().size()) {
      ssize_t n = ::read(fd, content.value().data() + total, content.value().size() - total);
      // A read interrupted by a signal is retried; zero bytes means end of file and ends the loop.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    ok = ok && total <= kMaxPickedFileBytes;
    content.value().resize(total);
  }
  ::close(fd);
  if (!ok) return kFileError;
  if (flags & kReadFileBase64) {
    *out = base64Encode(content.value());
    return {};
  }
  // Text mode refuses content that is not UTF-8 with kBadFormat, while Base64 mode takes any
  // bytes.
  if (!isUtf8(content.value())) return kBadFormat;
  out->reserve(content.value().size());
  out->assign(content.value());
  return {};
}

}  // namespace kestrel
