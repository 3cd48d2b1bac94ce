// The software store's folder and its files.
#include "KestrelComponent/StoreFolder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"

namespace kestrel::providers {
namespace {

constexpr const char* kComponentFolder = "KESTREL";
constexpr const char* kStoreFolder = "store";

// Opens (making it first when asked) the private folder name under parent, not
// through a link; our own folder is kept at 0700.
int openPrivateFolder(int parent, const char* name, bool create) {
  // An existing folder (EEXIST) is accepted and then goes through the same link, type, owner and
  // mode checks as a newly made one.
  if (create && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  // O_NOFOLLOW makes a symlink at name fail to open instead of being followed, and O_DIRECTORY
  // refuses anything that is not a directory.
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // Only a folder owned by the effective user is kept; any other owner closes the descriptor and
  // refuses the folder.
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  // Any group or other bit is taken away: mode 0755 gives 0755 & 077 = 055, not zero, so the
  // folder is set to 0700; if that fails, the folder is refused.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Twelve random bytes become 24 hex digits after ".tmp-"; the leading dot keeps names() from
// listing an unfinished write, and an empty result (random source failed) makes write() fail.
std::string temporaryName() {
  unsigned char random[12];
  if (RAND_bytes(random, sizeof random) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string name = ".tmp-";
  for (unsigned char b : random) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 15]);
  }
  return name;
}

// write() may take fewer bytes than asked, so this loops until all are written; EINTR is retried,
// while zero or any other error fails, and size 0 succeeds without writing.
bool writeAll(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

WipedBytes::~WipedBytes() { wipe(); }

// The buffer is cleansed before clear() so the secret bytes are gone, not just marked unused.
void WipedBytes::wipe() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

// The old bytes are wiped first; the new ones are copied into a separate string and swapped in, so
// the emptied old buffer leaves with fresh.
void WipedBytes::assign(const char* data, size_t size) {
  wipe();
  std::string fresh(data, size);
  bytes_.swap(fresh);
}

StoreFolder::StoreFolder(bool create) : StoreFolder(kStoreFolder, create) {}

// Each level is opened relative to its parent's descriptor; on any failure fd_ stays -1, ok() is
// false, path_ stays empty and every operation fails.
StoreFolder::StoreFolder(const char* name, bool create) {
  std::optional<std::string> base = platform::commonAppDataDirectory();
  if (!base || base->empty()) return;
  if (create && !platform::makeDirectories(*base, 0700)) return;
  int baseFd = ::open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) return;
  int componentFd = openPrivateFolder(baseFd, kComponentFolder, create);
  ::close(baseFd);
  if (componentFd < 0) return;
  fd_ = openPrivateFolder(componentFd, name, create);
  ::close(componentFd);
  if (fd_ >= 0) path_ = *base + "/" + kComponentFolder + "/" + name;
}

StoreFolder::~StoreFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> StoreFolder::names() const {
  std::vector<std::string> out;
  if (fd_ < 0) return out;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is used
  // to keep fd_ open; the duplicate shares the read position, hence rewinddir before listing.
  int dupFd = ::dup(fd_);
  if (dupFd < 0) return out;
  DIR* dir = ::fdopendir(dupFd);
  if (!dir) {
    ::close(dupFd);
    return out;
  }
  ::rewinddir(dir);
  while (struct dirent* entry = ::readdir(dir)) {
    // Skips ".", ".." and the ".tmp-" files of writes; names come in directory order, unsorted.
    if (entry->d_name[0] == '.') continue;
    out.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return out;
}

bool StoreFolder::exists(const std::string& name) const {
  struct stat st {};
  // With AT_SYMLINK_NOFOLLOW a symlink counts as existing, so write() without replace reports
  // kExists for it.
  return fd_ >= 0 && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool StoreFolder::read(const std::string& name, WipedBytes* out) const {
  if (fd_ < 0) return false;
  // O_NONBLOCK: a planted FIFO must not hang the open.
  int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // Only a regular file passes, so a FIFO or device opened without blocking is refused here.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<unsigned long long>(st.st_size) <= kMaxFileSize;
  if (ok) {
    WipedBytes buffer;
    // One byte more than fstat reported: for a 100-byte file the buffer is 101 bytes, and reading
    // all 101 means the file grew, which fails; a file that shrank ends early at EOF and is
    // accepted.
    std::string raw(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t done = 0;
    while (ok) {
      ssize_t n = ::read(fd, raw.data() + done, raw.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
      if (done == raw.size()) ok = false;  // grew beyond what fstat said
    }
    // out is changed only on success; raw is cleansed either way.
    if (ok) out->assign(raw.data(), done);
    OPENSSL_cleanse(raw.data(), raw.size());
  }
  ::close(fd);
  return ok;
}

StoreFolder::Write StoreFolder::write(const std::string& name, const unsigned char* data, size_t size,
                                      bool replace) {
  if (fd_ < 0) return Write::kFailed;
  // Checking first saves a temporary file; RENAME_NOREPLACE below still catches a file that
  // appears in between.
  if (!replace && exists(name)) return Write::kExists;
  std::string temp = temporaryName();
  if (temp.empty()) return Write::kFailed;
  int fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Write::kFailed;
  // fsync before the rename, so the name never points at a file whose data is not yet on disk; a
  // failed close also counts as a failed write.
  bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlinkat(fd_, temp.c_str(), 0);
    return Write::kFailed;
  }
  if (replace) {
    if (::renameat(fd_, temp.c_str(), fd_, name.c_str()) == 0) return Write::kOk;
    ::unlinkat(fd_, temp.c_str(), 0);
    return Write::kFailed;
  }
  // Never replace: an identity already there stays as it is.
  if (::renameat2(fd_, temp.c_str(), fd_, name.c_str(), RENAME_NOREPLACE) == 0) return Write::kOk;
  int error = errno;
  // linkat fails with EEXIST when name already exists, so the no-replace rule holds; after a
  // successful link the temporary name is removed and name keeps the data.
  if (error == EINVAL || error == ENOSYS) {  // a file system without RENAME_NOREPLACE
    error = ::linkat(fd_, temp.c_str(), fd_, name.c_str(), 0) == 0 ? 0 : errno;
  }
  ::unlinkat(fd_, temp.c_str(), 0);
  if (error == 0) return Write::kOk;
  return error == EEXIST ? Write::kExists : Write::kFailed;
}

bool StoreFolder::remove(const std::string& name) {
  if (fd_ < 0) return false;
  if (::unlinkat(fd_, name.c_str(), 0) == 0) return true;
  // A file already missing (ENOENT) counts as removed.
  return errno == ENOENT;
}

}  // namespace kestrel::providers
