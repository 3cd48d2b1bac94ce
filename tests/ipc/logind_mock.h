// A private D-Bus daemon standing in for the system bus (DBUS_SYSTEM_BUS_ADDRESS
// points at it) with python-dbusmock's logind on it, and the calls the tests
// use to drive that mock. Both processes are killed when the object goes,
// whatever the test's outcome.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

struct sd_bus;

namespace ipc_test {

// True when /usr/bin/python3 can import dbusmock.
bool dbusmockAvailable();

class LogindMock {
 public:
  LogindMock();  // check ready() afterwards; failures are reported through gtest
  ~LogindMock();
  LogindMock(const LogindMock&) = delete;
  LogindMock& operator=(const LogindMock&) = delete;

  bool ready() const { return ready_; }

  // Mock.AddSession on seat0 for this user.
  bool addSession(const std::string& id, bool active);
  // A Manager.GetSessionByPID that answers sessionId for pid and fails for any other.
  bool addGetSessionByPid(pid_t pid, const std::string& sessionId);
  // logind's session/auto object, naming the session id.
  bool addAutoSession(const std::string& id);
  // The mock's Lock/Unlock methods, which emit the session's signal.
  bool lock(const std::string& id);
  bool unlock(const std::string& id);
  // Sets Active and emits PropertiesChanged with it.
  bool setActive(const std::string& id, bool active);
  // The same Lock signal sent by this test's own connection, not by logind.
  bool emitForeignLock(const std::string& id);

  // Kills the bus daemon (the mock loses its bus too).
  void killBus();

 private:
  bool call(const std::string& path, const char* interface, const char* method, const char* signature, ...);

  std::string folder_;
  std::optional<std::string> savedAddress_;
  pid_t daemon_ = -1;
  pid_t mock_ = -1;
  sd_bus* bus_ = nullptr;
  bool ready_ = false;
};

}  // namespace ipc_test
