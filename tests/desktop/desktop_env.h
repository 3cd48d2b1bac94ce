// A private desktop for one test process: an Xvfb on a free display number
// and a D-Bus session bus of its own (no service activation, so nothing of
// the machine answers for a name the test did not start). Both stop with the
// process's tests.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace desktoptest {

// Starts argv[0] (PATH search) with stdout and stderr on /dev/null; -1 on failure.
pid_t spawn(const std::vector<std::string>& argv);
void stop(pid_t pid);

// True when Xvfb is installed (the only reason to skip).
bool haveXvfb();

class DesktopEnvironment {
 public:
  // Sets DISPLAY, DBUS_SESSION_BUS_ADDRESS, NO_AT_BRIDGE and GDK_BACKEND.
  // ok() is false (with the reason in error()) when something did not start.
  DesktopEnvironment();
  ~DesktopEnvironment();
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }
  const std::string& busAddress() const { return busAddress_; }

 private:
  pid_t xvfb_ = -1;
  pid_t bus_ = -1;
  std::string display_;
  std::string busAddress_;
  std::string configPath_;
  std::string error_;
};

// Polls until done() or the time-out; true when done() became true.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A connection of the test's own to the session bus, for synchronous calls
// from any thread (no main loop needed).
class Bus {
 public:
  Bus();
  ~Bus();
  bool ok() const { return connection_ != nullptr; }
  // The reply, or nullptr (error text in *error when given).
  GVariant* call(const std::string& name, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* arguments, std::string* error = nullptr);
  bool hasOwner(const std::string& name);
  // The unique names of the connections of process pid.
  std::vector<std::string> namesOfProcess(pid_t pid);

 private:
  GDBusConnection* connection_ = nullptr;
};

// python3-dbusmock in its own process, owning name on the test bus.
class Mock {
 public:
  // Plain mock object: name, path, interface.
  Mock(const std::string& name, const std::string& path, const std::string& interface);
  // A dbusmock template (e.g. "notification_daemon"), owning name.
  Mock(const std::string& templateName, const std::string& name);
  ~Mock();
  bool ok() const { return ok_; }
  void kill();
  // The methods called on path so far (org.freedesktop.DBus.Mock.GetCalls).
  // Each entry: the method name and its arguments printed as GVariant text.
  std::vector<std::pair<std::string, std::string>> calls(Bus& bus, const std::string& path);

 private:
  void waitForName();
  pid_t pid_ = -1;
  std::string name_;
  bool ok_ = false;
};

}  // namespace desktoptest
