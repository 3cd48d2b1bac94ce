// Processes on Linux: posix_spawn to start, pidfd_open + poll to wait with a
// time-out, /proc to find by name, SIGKILL to end.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/posix_internal.h"

extern char** environ;

namespace platform {

namespace {

// Poll interval of the waitpid fallback when pidfd_open is not available.
constexpr int kWaitPollMs = 5;
// Longest single poll() when waiting for ever (poll takes an int).
constexpr int kMaxPollMs = 1 << 30;

// Exit code in the Windows convention: the code, or -N for a death by signal N.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

// waitpid with WNOHANG: 1 = ended (code set), 0 = still running, -1 = not our child.
int tryReap(pid_t pid, int* code) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      *code = exitCodeOf(status);
      return 1;
    }
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Spawn attributes under which the child starts with no blocked signals and
// default dispositions, whatever the caller (or a library in it) changed;
// extraFlags are further POSIX_SPAWN_* flags. False when one cannot be set.
bool cleanSignals(posix_spawnattr_t* attributes, short extraFlags) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  short flags = static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags);
  return ::posix_spawnattr_setsigmask(attributes, &none) == 0 &&
         ::posix_spawnattr_setsigdefault(attributes, &all) == 0 && ::posix_spawnattr_setflags(attributes, flags) == 0;
}

std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

namespace detail {

// The executable execvp would run for name: name itself when it has a "/",
// else the first executable regular file of that name in $PATH.
std::optional<std::string> resolveExecutable(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = text[text.size() - suffix.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

// Base name with a trailing ".exe" (any case) removed: the form names are compared in.
std::string comparableName(const std::string& name) {
  size_t slash = name.find_last_of('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.size() > 4 && endsWithNoCase(base, ".exe")) base.resize(base.size() - 4);
  return base;
}

bool sameName(const std::string& a, const std::string& b, bool caseSensitive) {
  if (a.size() != b.size()) return false;
  if (caseSensitive) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Executable of a process: /proc/<pid>/exe without " (deleted)", else the first
// word of its command line. nullopt for kernel threads, zombies and vanished pids.
std::optional<std::string> executableOf(const std::string& pid) {
  std::string base = "/proc/" + pid;
  char buffer[PATH_MAX + 16];
  ssize_t n = ::readlink((base + "/exe").c_str(), buffer, sizeof buffer - 1);
  if (n > 0) {
    std::string path(buffer, static_cast<size_t>(n));
    static const std::string kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
      path.resize(path.size() - kDeleted.size());
    }
    return path;
  }
  int fd = ::open((base + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ssize_t got;
  do {
    got = ::read(fd, buffer, sizeof buffer - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  buffer[got] = '\0';
  std::string first(buffer);  // up to the first NUL: argv[0]
  // A program that rewrote its title ("name: detail") keeps its name in the first
  // word; a real path with blanks in it is kept whole.
  size_t blank = first.find(' ');
  struct stat st;
  if (blank != std::string::npos && ::stat(first.c_str(), &st) != 0) first.resize(blank);
  if (first.empty()) return std::nullopt;
  return first;
}

}  // namespace

std::vector<std::string> shellCommand(const std::string& text) { return {"/bin/sh", "-c", text}; }

pid_t startProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  // stdin from /dev/null; every descriptor above 2 closed whatever its flags.
  bool ok = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  ok = ok && cleanSignals(&attributes, 0);
  pid_t pid = -1;
  if (ok) {
    auto pointers = argvPointers(argv);
    int error = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ);
    if (error != 0) {
      errno = error;
      pid = -1;
    }
  }
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int waitProcess(pid_t pid, uint32_t timeoutMs) {
  if (pid <= 0) return -1;
  int code = 0;
  if (timeoutMs == kInfinite) {
    int status = 0;
    for (;;) {
      pid_t r = ::waitpid(pid, &status, 0);
      if (r == pid) return exitCodeOf(status);
      if (errno != EINTR) return -1;
    }
  }
  int state = tryReap(pid, &code);
  if (state != 0) return state > 0 ? code : -1;
  detail::Deadline deadline(timeoutMs);
  // The pid cannot be reused while it is our unreaped child, so the pidfd names it.
  int pidfd = pidfdOpen(pid);
  for (;;) {
    if (deadline.expired()) break;
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      int ready = ::poll(&p, 1, deadline.remainingMs(kMaxPollMs));
      if (ready < 0 && errno != EINTR) {
        ::close(pidfd);
        pidfd = -1;  // go on with the polling fallback
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(deadline.remainingMs(kWaitPollMs)));
    }
    state = tryReap(pid, &code);
    if (state != 0) {
      if (pidfd >= 0) ::close(pidfd);
      return state > 0 ? code : -1;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return kStillActive;
}

int runProcess(const std::vector<std::string>& argv, uint32_t timeoutMs) {
  pid_t pid = startProcess(argv);
  if (pid < 0) return 1;
  return waitProcess(pid, timeoutMs);
}

bool startDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // Everything the children need is prepared here: between fork and exec they
  // call only async-signal-safe functions.
  auto file = detail::resolveExecutable(argv[0]);
  if (!file) return false;
  auto pointers = argvPointers(argv);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;

  // Signals stay blocked across the fork so no handler of ours runs in a child.
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  pid_t middle = ::_Fork();
  if (middle == 0) {
    pid_t grandchild = ::_Fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 127 : 0);  // the grandchild goes to init
    ::setsid();
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
    // No terminal or pipe of the starter stays open in the detached program.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
      if (null > 2) ::close(null);
    }
    // Every descriptor above 2 closes at exec (the report pipe included).
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0)
#endif
    {
      for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(file->c_str(), pointers.data(), environ);
    int error = errno;
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }
  int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::close(report[1]);
  if (middle < 0) {
    ::close(report[0]);
    errno = forkError;
    return false;
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // EOF: the grandchild reached exec (or was never made: the middle's code says).
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  if (n == static_cast<ssize_t>(sizeof error)) {
    errno = error;
    return false;
  }
  return true;
}

std::vector<pid_t> findProcessesByName(const std::string& name, bool caseSensitive) {
  std::vector<pid_t> found;
  std::string wanted = comparableName(name);
  if (wanted.empty()) return found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (struct dirent* entry = ::readdir(proc)) {
    const char* d = entry->d_name;
    if (*d < '1' || *d > '9') continue;
    bool digits = true;
    for (const char* c = d; *c != '\0'; ++c) digits = digits && *c >= '0' && *c <= '9';
    if (!digits) continue;
    auto executable = executableOf(d);
    if (executable && sameName(comparableName(*executable), wanted, caseSensitive)) {
      found.push_back(static_cast<pid_t>(std::strtol(d, nullptr, 10)));
    }
  }
  ::closedir(proc);
  return found;
}

bool killProcess(pid_t pid) {
  if (pid <= 0) return false;  // never a process group or "every process"
  return ::kill(pid, SIGKILL) == 0;
}

bool startConversation(const std::vector<std::string>& argv, Conversation* child) {
  child->pid = -1;
  child->fd = -1;
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return false;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (::posix_spawn_file_actions_init(&actions) != 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
  }
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
  }
  // dup2 clears close-on-exec on the copies; everything above 2 is closed.
  bool ok = ::posix_spawn_file_actions_adddup2(&actions, pair[1], 0) == 0 &&
            ::posix_spawn_file_actions_adddup2(&actions, pair[1], 1) == 0 &&
            ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
            ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  ok = ok && cleanSignals(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  if (ok) {
    auto pointers = argvPointers(argv);
    ok = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ) == 0;
  }
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (!ok) {
    ::close(pair[0]);
    return false;
  }
  child->pid = pid;
  child->fd = pair[0];
  return true;
}

void endConversation(Conversation* child) {
  if (child->fd >= 0) {
    ::close(child->fd);
    child->fd = -1;
  }
  if (child->pid > 0) {
    // The child leads its own group (setsid): whatever it started goes too.
    ::kill(-child->pid, SIGKILL);
    ::kill(child->pid, SIGKILL);
    int status = 0;
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    child->pid = -1;
  }
}

namespace {

// The parent pid from /proc/<pid>/stat, or -1. The command name in the second
// field may hold blanks and parentheses: the fields after it start behind the
// last ')'.
pid_t parentOf(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buffer[1024];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return -1;
  std::string text(buffer, static_cast<size_t>(n));
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // ") S 1234 ...": state, then the parent pid.
  const char* rest = text.c_str() + close + 1;
  char state = 0;
  long parent = -1;
  if (std::sscanf(rest, " %c %ld", &state, &parent) != 2) return -1;
  return static_cast<pid_t>(parent);
}

}  // namespace

bool isDescendantOf(pid_t pid, pid_t ancestor) {
  if (pid <= 0 || ancestor <= 0 || pid == ancestor) return false;
  // Parent links end at pid 1 (or 0 for the kernel's own); the bound guards
  // against a chain that changes while it is read.
  pid_t current = pid;
  for (int depth = 0; depth < 256; ++depth) {
    pid_t parent = parentOf(current);
    if (parent <= 0) return false;
    if (parent == ancestor) return true;
    if (parent == 1 || parent == current) return false;
    current = parent;
  }
  return false;
}

uint32_t currentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint32_t currentThreadId() { return static_cast<uint32_t>(::gettid()); }

}  // namespace platform
