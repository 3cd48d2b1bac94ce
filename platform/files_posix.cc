// File helpers on POSIX. Files the suite creates are created without following
// a final symbolic link (O_NOFOLLOW); every descriptor is close-on-exec.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix_internal.h"

namespace platform {

namespace {

// Writes all of data; false on an error other than EINTR.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads fd to its end into out; false on an error.
bool readAll(int fd, std::string* out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out->append(buffer, static_cast<size_t>(n));
  }
}

// Closes fd keeping errno as it was.
void closeKeepErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// Opens path for reading without blocking on a FIFO; only a regular file is
// accepted (EINVAL otherwise). followLink=false refuses a final link (ELOOP).
int openRegularForRead(const std::string& path, bool followLink, struct stat* st) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 || detail::keepIfRegularFile(fd, st) < 0) return -1;
  int current = ::fcntl(fd, F_GETFL);
  if (current >= 0) ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
  return fd;
}

bool trustedStat(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_uid == ::getuid() || st.st_uid == 0) &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens for writing with flags (O_NOFOLLOW always added) and refuses anything
// but a regular file, so that a FIFO or device planted at path is not written.
int openRegularForWrite(const std::string& path, int flags, unsigned mode) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0 || detail::keepIfRegularFile(fd) < 0) return -1;
  int current = ::fcntl(fd, F_GETFL);
  if (current >= 0) ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool fileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

bool isTrustedSettingsFile(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
  return trustedStat(st);
}

std::optional<std::string> readTrustedSettingsFile(const std::string& path) {
  struct stat st;
  int fd = openRegularForRead(path, false, &st);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  if (trustedStat(st)) {
    std::string text;
    if (readAll(fd, &text)) content = std::move(text);
  } else {
    errno = EPERM;
  }
  closeKeepErrno(fd);
  return content;
}

std::optional<std::string> readFile(const std::string& path) {
  struct stat st;
  int fd = openRegularForRead(path, true, &st);
  if (fd < 0) return std::nullopt;
  std::string text;
  bool ok = readAll(fd, &text);
  closeKeepErrno(fd);
  if (!ok) return std::nullopt;
  return text;
}

bool writeFile(const std::string& path, const std::string& content) {
  int fd = openRegularForWrite(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, content.data(), content.size());
  if (::close(fd) != 0 && ok && errno != EINTR) ok = false;
  return ok;
}

bool appendFile(const std::string& path, const std::string& content) {
  int fd = openRegularForWrite(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, content.data(), content.size());
  if (::close(fd) != 0 && ok && errno != EINTR) ok = false;
  return ok;
}

long long fileSize(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool copyFileNoOverwrite(const std::string& source, const std::string& target, std::string* errorText) {
  auto fail = [&](int error) {
    if (errorText != nullptr) *errorText = detail::errnoText(error);
    errno = error;
    return false;
  };
  struct stat st;
  int in = openRegularForRead(source, true, &st);
  if (in < 0) return fail(errno);
  // Made 0600 first so nobody reads a half-copied file; the source's permission
  // bits are set once the content is complete.
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int error = errno;
    ::close(in);
    return fail(error);
  }
  bool ok = true;
  int error = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      error = errno;
      break;
    }
    if (n == 0) break;
    if (!writeAll(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      error = errno;
      break;
    }
  }
  if (ok && ::fchmod(out, st.st_mode & 0777) != 0) {
    ok = false;
    error = errno;
  }
  if (ok) {
    // Like CopyFile, the copy keeps the source's last-write time.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  if (::close(out) != 0 && ok && errno != EINTR) {
    ok = false;
    error = errno;
  }
  ::close(in);
  if (!ok) {
    ::unlink(target.c_str());  // we created it: no half copy stays behind
    return fail(error);
  }
  return true;
}

bool makeDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  size_t pos = 0;
  for (;;) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (!part.empty() && part.back() != '/') {
      if (::mkdir(part.c_str(), mode) != 0) {
        int error = errno;
        struct stat st;
        if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
          errno = error == EEXIST ? ENOTDIR : error;
          return false;
        }
      }
    }
    if (pos == std::string::npos) break;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool removeFile(const std::string& path) {
  if (path.empty()) return false;
  if (::unlink(path.c_str()) == 0) return true;
  return errno == ENOENT;
}

bool removeExistingFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool removeEmptyFolder(const std::string& path) { return !path.empty() && ::rmdir(path.c_str()) == 0; }

std::string lastErrorText() { return detail::errnoText(errno); }

}  // namespace platform
