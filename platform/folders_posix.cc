// Well-known folders on Linux (see platform/README.md for the table).
#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/files.h"
#include "platform/posix_internal.h"

namespace platform {
namespace detail {

// Only an absolute value counts, with trailing slashes removed: "/sb//" gives "/sb", and "/" alone
// gives an empty root, so the folders below resolve to "/etc", "/home" and so on.
std::optional<std::string> penwrightRoot() {
  const char* value = std::getenv("PENWRIGHT_ROOT");
  if (value == nullptr || value[0] != '/') return std::nullopt;
  std::string root(value);
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

// Returns path only when it ends up as a folder owned by the real user with mode exactly 0700. It
// is created when missing, and its missing parents are also created 0700 when createParents is
// set. An existing folder with mode 0755 or another owner yields nullopt.
std::optional<std::string> ensurePrivateDirectory(const std::string& path, bool createParents) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  bool created = false;
  if (::mkdir(path.c_str(), 0700) == 0) {
    created = true;
  } else if (errno == ENOENT && createParents) {
    // For "/a/b/c" the parent is "/a/b"; for "/c" it is empty, and no parents are made.
    std::string parent = path.substr(0, path.find_last_of('/'));
    if (!parent.empty() && !makeDirectories(parent, 0700)) return std::nullopt;
    // EEXIST is accepted because an existing folder still has to pass the owner and mode checks
    // below.
    if (::mkdir(path.c_str(), 0700) == 0) created = true;
    else if (errno != EEXIST) return std::nullopt;
  } else if (errno != EEXIST) {
    return std::nullopt;
  }
  // O_NOFOLLOW makes the checks apply to the folder itself, so a link planted at path fails here.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The umask may have taken bits away from a folder we made: set them exactly.
  if (created) ::fchmod(fd, 0700);
  struct stat st;
  // The 07777 mask includes the setuid, setgid and sticky bits, so a folder with mode 01700 is
  // refused too.
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 07777) == 0700;
  ::close(fd);
  if (!ok) return std::nullopt;
  return path;
}

}  // namespace detail

namespace {

// An environment value that is an absolute path, else nullopt.
std::optional<std::string> absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> passwordHome() {
  auto entry = detail::realUserEntry();
  // An empty or relative home from the password database is rejected rather than returned.
  if (!entry || entry->home.empty() || entry->home[0] != '/') return std::nullopt;
  return entry->home;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Value of XDG_DESKTOP_DIR in a user-dirs.dirs file (shell syntax, as written by
// xdg-user-dirs-update): the last assignment wins; "$HOME" at the start is
// expanded; backslash escapes are undone. nullopt when absent or not absolute.
std::optional<std::string> desktopFromUserDirs(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::optional<std::string> found;
  std::string line;
  static const std::string kKey = "XDG_DESKTOP_DIR";
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    // The key must start the line after optional blanks and be followed at once by '=', so
    // "XDG_DESKTOP_DIRX=..." and "XDG_DESKTOP_DIR =..." are skipped.
    if (line.compare(i, kKey.size(), kKey) != 0) continue;
    i += kKey.size();
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    std::string value;
    bool quoted = i < line.size() && line[i] == '"';
    if (quoted) ++i;
    bool closed = !quoted;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (c == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (quoted && c == '"') {
        closed = true;
        break;
      } else if (!quoted && (c == ' ' || c == '\t' || c == '#')) {
        break;
      } else {
        value += c;
      }
    }
    // A line whose opening quote is never closed is ignored entirely.
    if (!closed) continue;
    // "$HOME/Desktop" with home "/home/u" gives "/home/u/Desktop"; "$HOMEX" is left unexpanded.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      value = home + value.substr(5);
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // A later assignment that is not absolute clears an earlier found value, because the last
    // assignment wins.
    if (!value.empty() && value[0] == '/') found = value;
    else found.reset();
  }
  return found;
}

}  // namespace

std::optional<std::string> sandboxRoot() { return detail::penwrightRoot(); }

std::string windowsDirectory() {
  if (auto root = detail::penwrightRoot()) return *root + "/etc";
  return "/etc";
}

std::optional<std::string> commonAppDataDirectory() {
  if (auto root = detail::penwrightRoot()) return *root + "/appdata";
  // A sandbox takes precedence over XDG_DATA_HOME, and relative XDG values are ignored.
  if (auto data = absoluteEnv("XDG_DATA_HOME")) return data;
  auto home = homeDirectory();
  if (!home) return std::nullopt;
  return *home + "/.local/share";
}

std::optional<std::string> homeDirectory() {
  if (auto root = detail::penwrightRoot()) return *root + "/home";
  if (auto home = absoluteEnv("HOME")) return home;
  return passwordHome();
}

std::optional<std::string> userTempDirectory() {
  // Inside the sandbox, "run" and any missing parents are created on demand.
  if (auto root = detail::penwrightRoot()) return detail::ensurePrivateDirectory(*root + "/run", true);
  if (auto runtime = absoluteEnv("XDG_RUNTIME_DIR")) {
    // Used only as it is: never created or changed here.
    struct stat st;
    // lstat refuses a runtime folder that is a link. A runtime folder that fails these checks
    // falls through to "/tmp/penwright-<uid>", e.g. "/tmp/penwright-1000", whose parent is never
    // created.
    if (::lstat(runtime->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 07777) == 0700) {
      return runtime;
    }
  }
  return detail::ensurePrivateDirectory("/tmp/penwright-" + std::to_string(::getuid()), false);
}

std::optional<std::string> userTempSubdirectory(const std::string& name) {
  // These checks keep the result exactly one level below the user temporary folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  auto temp = userTempDirectory();
  if (!temp) return std::nullopt;
  return detail::ensurePrivateDirectory(*temp + "/" + name, false);
}

std::optional<std::string> homeTmpDirectory() {
  auto home = homeDirectory();
  if (!home) return std::nullopt;
  return *home + "/tmp";
}

std::optional<std::string> desktopDirectory() {
  auto home = homeDirectory();
  if (!home) return std::nullopt;
  // In a sandbox, user-dirs.dirs is not consulted, so the desktop stays under the sandbox home.
  if (!detail::penwrightRoot()) {
    std::string config = absoluteEnv("XDG_CONFIG_HOME").value_or(*home + "/.config");
    if (auto desktop = desktopFromUserDirs(config + "/user-dirs.dirs", *home)) return desktop;
  }
  return *home + "/Desktop";
}

std::string machineLockDirectory() {
  if (auto root = detail::penwrightRoot()) return *root + "/lock";
  // access checks the real user's write and search rights, and "/tmp" is the fallback when they
  // are missing.
  if (isDirectory("/run/lock") && ::access("/run/lock", W_OK | X_OK) == 0) return "/run/lock";
  return "/tmp";
}

std::string trustAnchorDirectory() {
  if (auto root = detail::penwrightRoot()) return *root + "/trust";
  return "/usr/local/share/ca-certificates";
}

std::optional<std::string> programPath() {
  std::vector<char> buffer(256);
  for (;;) {
    // readlink does not add a terminator. A result that fills the buffer may be cut short, so the
    // buffer doubles from 256 up to 65536 bytes before giving up.
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(n));
      // The kernel appends " (deleted)" to the link of a removed program. The suffix is stripped
      // only when no file with the full name exists.
      static const std::string kDeleted = " (deleted)";
      struct stat st;
      if (path.size() > kDeleted.size() &&
          path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0 &&
          ::lstat(path.c_str(), &st) != 0) {
        path.resize(path.size() - kDeleted.size());
      }
      return path;
    }
    if (buffer.size() >= (1u << 16)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> programDirectory() {
  auto path = programPath();
  if (!path) return std::nullopt;
  size_t slash = path->find_last_of('/');
  if (slash == std::string::npos) return std::nullopt;
  // A program at "/prog" has "/" as its folder, not an empty string.
  if (slash == 0) return std::string("/");
  return path->substr(0, slash);
}

}  // namespace platform
