#include "desktop_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace desktoptest {

namespace {

// Reads one line from fd (up to the time-out).
std::string readLine(int fd, int timeoutMs) {
  std::string line;
  struct pollfd wait {fd, POLLIN, 0};
  // The time-out applies to each character's wait, not to the whole line, so a slow writer can
  // take longer in total. The loop also ends at end of file or on a read error, returning what was
  // read so far, which may be empty.
  while (::poll(&wait, 1, timeoutMs) > 0) {
    char c;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

// Like spawn, but when stdoutFd is 0 or more the child's stdout is that descriptor instead of
// /dev/null; stdin and stderr are /dev/null either way.
pid_t spawnWithOutput(const std::vector<std::string>& argv, int stdoutFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers point into argv's strings, which outlive the posix_spawnp call; the trailing null
  // ends the list as exec requires.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number instead of setting errno, so rc alone tells success.
  return rc == 0 ? pid : -1;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv) { return spawnWithOutput(argv, -1); }

// Asks the process to end with SIGTERM and reaps it, polling up to 300 times 10 ms apart (about
// three seconds) before forcing SIGKILL and waiting. Reaping leaves no zombie. pid 0 or below is
// ignored, which matters because kill with 0 or -1 would signal a whole group or every process.
void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Walks PATH entry by entry, or /usr/bin:/bin when PATH is unset, looking for an executable Xvfb.
// The loop runs while start <= size so a trailing empty entry is tried too: "/usr/bin:" checks
// "/usr/bin/Xvfb" and then "/Xvfb".
bool haveXvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

DesktopEnvironment::DesktopEnvironment() {
  int fds[2];
  // O_CLOEXEC keeps both ends out of every other child this process spawns, including the bus
  // daemon started later.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe";
    return;
  }
  // -displayfd: Xvfb picks a free display number and writes it to the fd.
  // The fd must survive exec in the child, so it is duplicated onto 3... via
  // the file action below (posix_spawn keeps a dup2'd descriptor).
  {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const char* args[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24", nullptr};
    if (posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, const_cast<char**>(args), environ) != 0) xvfb_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ::close(fds[1]);
  // The write end was closed in this process first, so if Xvfb exits without writing, readLine
  // sees end of file instead of waiting the full 15 seconds.
  if (xvfb_ > 0) {
    std::string number = readLine(fds[0], 15000);
    // Xvfb writes the bare number, e.g. 5, which becomes ":5".
    if (!number.empty()) display_ = ":" + number;
  }
  ::close(fds[0]);
  if (display_.empty()) {
    error_ = "Xvfb did not start";
    return;
  }

  // A bus with no service folders: only what the test starts answers.
  char dir[] = "/tmp/penwright-desktop-bus-XXXXXX";
  // mkdtemp replaces the XXXXXX in dir itself, so dir then names the new folder and is reused for
  // the socket folder and the config path.
  if (::mkdtemp(dir) == nullptr) {
    error_ = "mkdtemp";
    return;
  }
  configPath_ = std::string(dir) + "/session.conf";
  {
    std::ofstream config(configPath_);
    // The bus listens on a unix:dir socket inside the temporary folder, authenticates with
    // EXTERNAL only, and its default policy allows sending to, owning and eavesdropping on any
    // name.
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir="
           << dir
           << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n";
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe";
    return;
  }
  // --print-address=1 writes the address as one line on descriptor 1, which spawnWithOutput wires
  // to the pipe; --nofork keeps bus_ the daemon's own pid so stop() ends it.
  bus_ = spawnWithOutput({"dbus-daemon", "--config-file=" + configPath_, "--nofork", "--print-address=1"}, out[1]);
  ::close(out[1]);
  busAddress_ = bus_ > 0 ? readLine(out[0], 15000) : "";
  ::close(out[0]);
  // The environment is changed only after both servers answered, so a failed start leaves the
  // process's DISPLAY and bus address as they were.
  if (busAddress_.empty()) {
    error_ = "dbus-daemon did not start";
    return;
  }
  ::setenv("DISPLAY", display_.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GDK_BACKEND", "x11", 1);
}

// The bus is stopped before Xvfb. The folder is found by cutting configPath_ at its last slash,
// and everything in it is unlinked first because rmdir fails on a non-empty folder.
DesktopEnvironment::~DesktopEnvironment() {
  stop(bus_);
  stop(xvfb_);
  if (!configPath_.empty()) {
    std::string dir = configPath_.substr(0, configPath_.rfind('/'));
    ::unlink(configPath_.c_str());
    // The bus socket file, if the daemon left it.
    if (auto* d = ::opendir(dir.c_str())) {
      while (auto* entry = ::readdir(d)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
          ::unlink((dir + "/" + entry->d_name).c_str());
        }
      }
      ::closedir(d);
    }
    ::rmdir(dir.c_str());
  }
}

// done() is checked once more after the deadline, so a condition that turns true during the last
// 20 ms sleep still counts.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Opens a connection of its own to the address the environment set, and registers with the bus as
// a message-bus client. Without that variable ok() stays false and call() returns nullptr.
Bus::Bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) return;
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

Bus::~Bus() {
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

GVariant* Bus::call(const std::string& name, const std::string& path, const std::string& interface,
                    const std::string& method, GVariant* arguments, std::string* error) {
  if (connection_ == nullptr) {
    // arguments may be floating from g_variant_new; sinking and dropping it frees it just as the
    // call would have consumed it, so callers leak nothing when there is no connection.
    if (arguments != nullptr) g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  GError* failure = nullptr;
  // Blocks for up to 5000 ms with no main loop involved, so it works from any thread.
  GVariant* reply = g_dbus_connection_call_sync(connection_, name.c_str(), path.c_str(), interface.c_str(),
                                                method.c_str(), arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                nullptr, &failure);
  if (failure != nullptr) {
    if (error != nullptr) *error = failure->message;
    g_error_free(failure);
  }
  return reply;
}

// Asks the bus daemon itself whether any connection owns name; a failed call counts as not owned.
bool Bus::hasOwner(const std::string& name) {
  GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", name.c_str()));
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// Lists every name on the bus and keeps the unique ones (starting with ':') whose connection
// belongs to pid, with one extra call per unique name; a name that vanishes in between is skipped.
std::vector<std::string> Bus::namesOfProcess(pid_t pid) {
  std::vector<std::string> names;
  GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                         nullptr);
  if (reply == nullptr) return names;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(as)", &iter);
  const gchar* name = nullptr;
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (name[0] != ':') continue;
    GVariant* owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", name));
    if (owner == nullptr) continue;
    guint32 ownerPid = 0;
    g_variant_get(owner, "(u)", &ownerPid);
    g_variant_unref(owner);
    if (static_cast<pid_t>(ownerPid) == pid) names.emplace_back(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return names;
}

Mock::Mock(const std::string& name, const std::string& path, const std::string& interface) : name_(name) {
  // Spawned through spawn(), so the mock's output goes to /dev/null; ok() turns true only once
  // name has an owner.
  pid_ = spawn({"/usr/bin/python3", "-m", "dbusmock", name, path, interface});
  waitForName();
}

// The template decides which name it owns; name_ is only the name waited for.
Mock::Mock(const std::string& templateName, const std::string& name) : name_(name) {
  pid_ = spawn({"/usr/bin/python3", "-m", "dbusmock", "--template", templateName});
  waitForName();
}

Mock::~Mock() { kill(); }

// Stops the process at once and marks the mock not ok; a second call or the destructor does
// nothing more, since stop() ignores -1.
void Mock::kill() {
  stop(pid_);
  pid_ = -1;
  ok_ = false;
}

// A failed spawn leaves ok_ false without waiting; otherwise the mock gets up to 20 s to claim its
// name.
void Mock::waitForName() {
  if (pid_ <= 0) return;
  Bus bus;
  ok_ = waitFor([&] { return bus.hasOwner(name_); }, std::chrono::seconds(20));
}

// GetCalls replies with one array of (tsav) entries: a time stamp, the method name and the
// arguments. Only fields 1 and 2 are read, and each get_child_value gives a new reference,
// released in reverse order. The result is empty when the call fails, e.g. after kill().
std::vector<std::pair<std::string, std::string>> Mock::calls(Bus& bus, const std::string& path) {
  std::vector<std::pair<std::string, std::string>> result;
  GVariant* reply = bus.call(name_, path, "org.freedesktop.DBus.Mock", "GetCalls", nullptr);
  if (reply == nullptr) return result;
  GVariant* list = g_variant_get_child_value(reply, 0);
  for (gsize i = 0; i < g_variant_n_children(list); ++i) {
    GVariant* entry = g_variant_get_child_value(list, i);  // (tsav)
    GVariant* method = g_variant_get_child_value(entry, 1);
    GVariant* args = g_variant_get_child_value(entry, 2);
    gchar* printed = g_variant_print(args, FALSE);
    result.emplace_back(g_variant_get_string(method, nullptr), printed);
    g_free(printed);
    g_variant_unref(args);
    g_variant_unref(method);
    g_variant_unref(entry);
  }
  g_variant_unref(list);
  g_variant_unref(reply);
  return result;
}

}  // namespace desktoptest
