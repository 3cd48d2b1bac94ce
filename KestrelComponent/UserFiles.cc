#include "KestrelComponent/UserFiles.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/folders.h"

namespace kestrel {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool validName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Opens folder (absolute, inside home, no hidden component, no link below
// home) as a directory descriptor.
Status openUserFolder(const std::string& folder, Fd* out) {
  if (folder.empty() || folder[0] != '/' || folder.find('\0') != std::string::npos) return kInvalidParameter;
  std::optional<std::string> home = platform::homeDirectory();
  if (!home || home->empty() || (*home)[0] != '/') return kFileError;
  std::vector<std::string> homeParts = components(*home);
  std::vector<std::string> parts = components(folder);
  if (parts.size() < homeParts.size()) return kFileError;
  for (size_t i = 0; i < homeParts.size(); ++i)
    if (parts[i] != homeParts[i]) return kFileError;
  // The home folder itself is the user's own setting: links in its own path
  // are followed; nothing below it is.
  Fd current(::open(home->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return kFileError;
  for (size_t i = homeParts.size(); i < parts.size(); ++i) {
    if (parts[i][0] == '.') return kFileError;  // hidden folders, "." and ".."
    int next = ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return kFileError;
    current.reset(next);
  }
  out->reset(::dup(current.get()));
  return out->get() >= 0 ? Status() : Status(kFileError);
}

// Splits an absolute file path into its folder and name.
Status splitPath(const std::string& path, std::string* folder, std::string* name) {
  if (path.empty() || path[0] != '/') return kInvalidParameter;
  size_t slash = path.rfind('/');
  *folder = slash == 0 ? "/" : path.substr(0, slash);
  *name = path.substr(slash + 1);
  return validName(*name) ? Status() : Status(kInvalidParameter);
}

// The opened folder of an existing user file at an absolute path, and the
// file's name in it; a hidden name is never one of the user's files.
Status openFileFolder(const std::string& path, Fd* dir, std::string* name) {
  std::string folder;
  Status status = splitPath(path, &folder, name);
  if (!status.ok()) return status;
  if ((*name)[0] == '.') return kFileError;
  return openUserFolder(folder, dir);
}

bool writeAll(int fd, std::string_view content) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates name in folder with content; the file is removed again when the
// write fails.
Status writeNew(int folder, const std::string& name, std::string_view content) {
  int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? kAlreadyExists : kFileError;
  // The umask may have taken bits away, never added any: 0600 stays 0600 or less.
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlinkat(folder, name.c_str(), 0);
    return kFileError;
  }
  return {};
}

std::string temporaryName(const std::string& name) {
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  // Cut long names so the temporary name stays within NAME_MAX.
  std::string out = "." + name.substr(0, 200) + ".";
  for (unsigned char b : random) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out + ".tmp";
}

}  // namespace

Status createUserFile(const std::string& folder, const std::string& name, std::string_view content) {
  if (!validName(name)) return kInvalidParameter;
  if (name[0] == '.') return folder.empty() || folder[0] != '/' ? Status(kInvalidParameter) : Status(kFileError);
  Fd dir;
  Status status = openUserFolder(folder, &dir);
  if (!status.ok()) return status;
  return writeNew(dir.get(), name, content);
}

Status checkNewUserFile(const std::string& folder, const std::string& name) {
  if (!validName(name)) return kInvalidParameter;
  if (name[0] == '.') return folder.empty() || folder[0] != '/' ? Status(kInvalidParameter) : Status(kFileError);
  Fd dir;
  Status status = openUserFolder(folder, &dir);
  if (!status.ok()) return status;
  struct stat st {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kAlreadyExists;
  return errno == ENOENT ? Status() : Status(kFileError);
}

Status readUserFile(const std::string& path, SecretText* content) {
  content->wipe();
  Fd dir;
  std::string name;
  Status status = openFileFolder(path, &dir, &name);
  if (!status.ok()) return status;
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return kFileError;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > kMaxUserFileBytes)
    return kFileError;
  content->value().resize(kMaxUserFileBytes + 1);
  size_t total = 0;
  while (total < content->value().size()) {
    ssize_t n = ::read(file.get(), content->value().data() + total, content->value().size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      content->wipe();
      return kFileError;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  if (total > kMaxUserFileBytes) {
    content->wipe();
    return kFileError;
  }
  content->value().resize(total);
  return {};
}

Status replaceUserFile(const std::string& path, std::string_view content) {
  Fd dir;
  std::string name;
  Status status = openFileFolder(path, &dir, &name);
  if (!status.ok()) return status;
  struct stat st {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return kFileError;
  std::string temp = temporaryName(name);
  if (temp.empty()) return kFileError;
  status = writeNew(dir.get(), temp, content);
  if (!status.ok()) return status.code == kAlreadyExists ? Status(kFileError) : status;
  // rename replaces the entry itself: a link swapped in meanwhile is replaced, never followed.
  if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return kFileError;
  }
  ::fsync(dir.get());
  return {};
}

}  // namespace kestrel
