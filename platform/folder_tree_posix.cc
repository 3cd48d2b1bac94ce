#include "platform/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Deeper trees than this are not made by the suite; stopping keeps a planted
// deep tree from using up descriptors.
constexpr int kMaxDepth = 64;

// Entry names of the open folder fd (which stays open and owned by the caller).
std::optional<std::vector<std::string>> entryNames(int folderFd) {
  int listFd = ::dup(folderFd);
  if (listFd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return std::nullopt;
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

// Removes everything inside the open folder fd. Works on descriptors only, so
// a folder swapped for a link while we walk is never followed.
bool removeContents(int folderFd, int depth) {
  auto names = entryNames(folderFd);
  if (!names) return false;
  bool allGone = true;
  for (const std::string& name : *names) {
    if (::unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    if (errno != EISDIR && errno != EPERM) {
      allGone = false;
      continue;
    }
    if (depth >= kMaxDepth) {
      allGone = false;
      continue;
    }
    int child = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      allGone = false;
      continue;
    }
    bool inner = removeContents(child, depth + 1);
    ::close(child);
    if (!inner || (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)) allGone = false;
  }
  return allGone;
}

// Adds the accepted files of the open folder fd and of its accepted subfolders.
// False when the folder's own entries cannot be read.
bool collectFiles(int folderFd, const std::string& folderPath, const std::function<bool(std::string_view)>& accept,
                  int depth, std::vector<std::string>* files) {
  auto names = entryNames(folderFd);
  if (!names) return false;
  for (const std::string& name : *names) {
    if (!accept(name)) continue;
    struct stat info {};
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = folderPath + "/" + name;
    if (!S_ISDIR(info.st_mode)) {
      files->push_back(std::move(path));
      continue;
    }
    if (depth >= kMaxDepth) continue;
    int child = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    collectFiles(child, path, accept, depth + 1, files);
    ::close(child);
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> listFilesBelow(const std::string& folder,
                                                       const std::function<bool(std::string_view name)>& accept) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::string> files;
  bool listed = collectFiles(fd, folder, accept, 0, &files);
  ::close(fd);
  if (!listed) return std::nullopt;
  return files;
}

std::optional<std::vector<std::string>> listFolderFiles(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto names = entryNames(fd);
  if (!names) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> files;
  for (std::string& name : *names) {
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode)) files.push_back(std::move(name));
  }
  ::close(fd);
  return files;
}

bool removeFolderTree(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool inner = removeContents(fd, 0);
  ::close(fd);
  if (!inner) return false;
  return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
