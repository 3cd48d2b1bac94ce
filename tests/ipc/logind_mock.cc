/*
 * Runs a throwaway dbus-daemon on a socket in a fresh temporary folder, points
 * DBUS_SYSTEM_BUS_ADDRESS at it and starts python-dbusmock's logind template there. The
 * constructor goes through these steps in order: folder, daemon, connection, mock. The connection
 * and mock waits share one 30 second deadline, and ready_ is set only once the mock owns the
 * logind name. Any early return leaves the later fields unset. The driving methods go through call
 * on the constructor's connection. The destructor closes that connection, stops both children,
 * restores the saved address and deletes the folder.
 */
#include "logind_mock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace ipc_test {

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
// Python and the mock's start can be slow on a loaded machine.
constexpr auto kStartLimit = std::chrono::seconds(30);

// The object path of a mock session, so "auto" gives the session/auto path used by addAutoSession.
std::string sessionPath(const std::string& id) { return "/org/freedesktop/login1/session/" + id; }

// Starts argv[0] (an absolute path) so that it is killed when the test process
// dies, even by a crash that skips every destructor: no bus or mock outlives
// its test. stdin is /dev/null and no descriptor above 2 is passed on.
pid_t startDyingWithUs(const std::vector<std::string>& argv) {
  // The argument array is built before fork so the child does no allocation. The pointers refer
  // into argv's strings, which must outlive the execv.
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Only async-signal-safe calls between fork and exec.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
  int null = ::open("/dev/null", O_RDONLY);
  if (null < 0 || ::dup2(null, 0) < 0) ::_exit(127);
  ::close_range(3, ~0U, 0);
  ::execv(arguments[0], arguments.data());
  ::_exit(127);
}

// The pid is taken by reference and set to -1 afterwards. A second stop, such as killBus followed
// by the destructor, therefore returns at once.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  platform::killProcess(pid);
  platform::waitProcess(pid, 5000);
  pid = -1;
}

}  // namespace

// True only when that python exits with 0 within 30 seconds.
bool dbusmockAvailable() { return platform::runProcess({kPython, "-c", "import dbusmock"}, 30000) == 0; }

LogindMock::LogindMock() {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own buffer is passed.
  std::string pattern = (std::filesystem::temp_directory_path() / "penwright-logind-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no folder for the bus";
    return;
  }
  folder_ = pattern;
  // The previous address is saved before it is overwritten. The destructor then puts it back, or
  // unsets the variable when there was none.
  if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) savedAddress_ = previous;

  std::string socket = folder_ + "/system_bus_socket";
  daemon_ = startDyingWithUs(
      {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
  if (daemon_ <= 0) {
    ADD_FAILURE() << "dbus-daemon did not start";
    return;
  }
  // The same address goes into the environment, so sd_bus_open_system in this process reaches the
  // private daemon rather than the real system bus.
  std::string address = "unix:path=" + socket;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);

  auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  // The daemon may not be listening yet, so opening is retried every 10 ms. It gives up at the
  // deadline or as soon as the daemon has exited.
  while (sd_bus_open_system(&bus_) < 0) {
    bus_ = nullptr;
    // A wait of 0 ms only polls; any answer other than kStillActive means the child is gone.
    if (std::chrono::steady_clock::now() > deadline || platform::waitProcess(daemon_, 0) != platform::kStillActive) {
      ADD_FAILURE() << "the private bus did not come up";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  mock_ = startDyingWithUs({kPython, "-m", "dbusmock", "--template", "logind", "-l", folder_ + "/mock.log"});
  if (mock_ <= 0) {
    ADD_FAILURE() << "dbusmock did not start";
    return;
  }
  // The mock counts as up only once it holds the logind name on the bus, not merely once its
  // process runs. This is polled every 20 ms.
  for (;;) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", kLogind) >= 0) {
      // owned stays 0 when the call failed, so a failed query counts as not yet owned.
      sd_bus_message_read(reply, "b", &owned);
    }
    // The reply and error are released on every round, including after a failed call.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (owned) break;
    if (std::chrono::steady_clock::now() > deadline || platform::waitProcess(mock_, 0) != platform::kStillActive) {
      ADD_FAILURE() << "the logind mock did not come up";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ready_ = true;
}

LogindMock::~LogindMock() {
  sd_bus_flush_close_unref(bus_);
  stop(mock_);
  stop(daemon_);
  if (savedAddress_) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  // folder_ is empty only when mkdtemp failed, and then there is nothing to remove.
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool LogindMock::call(const std::string& path, const char* interface, const char* method, const char* signature,
                      ...) {
  // Returns false without a gtest report when the constructor never opened the bus; the
  // constructor has already reported that.
  if (bus_ == nullptr) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  va_list arguments;
  va_start(arguments, signature);
  int result =
      sd_bus_call_methodv(bus_, kLogind, path.c_str(), interface, method, &error, nullptr, signature, arguments);
  va_end(arguments);
  // A failed method is reported through gtest with the bus error's message, and false is returned
  // as well.
  if (result < 0) {
    ADD_FAILURE() << method << " on " << path << ": " << (error.message ? error.message : "failed");
  }
  sd_bus_error_free(&error);
  return result >= 0;
}

bool LogindMock::addSession(const std::string& id, bool active) {
  // The "b" argument is passed as an int, since varargs cannot carry a bool.
  return call(kManagerPath, kMockInterface, "AddSession", "ssusb", id.c_str(), "seat0",
              static_cast<uint32_t>(::getuid()), "tester", static_cast<int>(active));
}

bool LogindMock::addGetSessionByPid(pid_t pid, const std::string& sessionId) {
  // The Python body rejects any other pid with logind's NoSessionForPID error and otherwise
  // returns the session path. For pid 42 and id "s1" it answers
  // /org/freedesktop/login1/session/s1.
  std::string code = "if args[0] != " + std::to_string(pid) +
                     ":\n"
                     "    raise dbus.exceptions.DBusException('no session', "
                     "name='org.freedesktop.login1.NoSessionForPID')\n"
                     "ret = '" +
                     sessionPath(sessionId) + "'\n";
  return call(kManagerPath, kMockInterface, "AddMethod", "sssss", "org.freedesktop.login1.Manager",
              "GetSessionByPID", "u", "o", code.c_str());
}

bool LogindMock::addAutoSession(const std::string& id) {
  // The object gets two properties, Id and Active (true); the trailing 0 is its empty method
  // array.
  return call(kManagerPath, kMockInterface, "AddObject", "ssa{sv}a(ssss)", sessionPath("auto").c_str(),
              kSessionInterface, 2, "Id", "s", id.c_str(), "Active", "b", 1, 0);
}

bool LogindMock::lock(const std::string& id) { return call(sessionPath(id), kSessionInterface, "Lock", ""); }

bool LogindMock::unlock(const std::string& id) { return call(sessionPath(id), kSessionInterface, "Unlock", ""); }

bool LogindMock::setActive(const std::string& id, bool active) {
  return call(sessionPath(id), kMockInterface, "UpdateProperties", "sa{sv}", kSessionInterface, 1, "Active", "b",
              static_cast<int>(active));
}

bool LogindMock::emitForeignLock(const std::string& id) {
  if (bus_ == nullptr) return false;
  // The signal is sent from the test's own connection, so its sender is not the logind name. The
  // flush sends it out before this returns.
  int result = sd_bus_emit_signal(bus_, sessionPath(id).c_str(), kSessionInterface, "Lock", "");
  if (result >= 0) result = sd_bus_flush(bus_);
  return result >= 0;
}

// Only the daemon is stopped. The mock lives on until the destructor, which skips the daemon
// because daemon_ is now -1.
void LogindMock::killBus() { stop(daemon_); }

}  // namespace ipc_test
