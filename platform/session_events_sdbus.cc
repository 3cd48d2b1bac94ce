// Session lock/unlock/connect/disconnect notifications from logind over sd-bus.
// The bus connection is made and the signals subscribed on the caller's thread;
// after that only the events thread touches it (sd-bus objects are not
// thread-safe).
#include "platform/session_events.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace platform {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kAutoSessionPath = "/org/freedesktop/login1/session/auto";

// A logind that does not answer must not hold up the program's start.
constexpr uint64_t kCallTimeoutUs = 2'000'000;
// How long the events thread waits on the bus before it looks at the stop flag.
constexpr uint64_t kWaitSliceUs = 50'000;

constexpr int kSessionConnect = 1;
constexpr int kSessionDisconnect = 2;
constexpr int kSessionLock = 7;
constexpr int kSessionUnlock = 8;

struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
};

struct Reply {
  sd_bus_message* message = nullptr;
  ~Reply() { sd_bus_message_unref(message); }
};

// The object path a Manager method with one argument answers; nullopt on error.
template <typename Argument>
std::optional<std::string> callForPath(sd_bus* bus, const char* method, const char* signature, Argument argument) {
  BusError error;
  Reply reply;
  if (sd_bus_call_method(bus, kLogind, kManagerPath, kManagerInterface, method, &error.error, &reply.message,
                         signature, argument) < 0) {
    return std::nullopt;
  }
  const char* path = nullptr;
  if (sd_bus_message_read(reply.message, "o", &path) < 0 || path == nullptr) return std::nullopt;
  return std::string(path);
}

// The session's Active property; nullopt when the object does not answer as a
// session (which also rules out a path for a session that does not exist).
std::optional<bool> readActive(sd_bus* bus, const std::string& sessionPath) {
  BusError error;
  int active = 0;
  if (sd_bus_get_property_trivial(bus, kLogind, sessionPath.c_str(), kSessionInterface, "Active", &error.error, 'b',
                                  &active) < 0) {
    return std::nullopt;
  }
  return active != 0;
}

struct Session {
  std::string path;
  bool active = false;
};

std::optional<Session> checkedSession(sd_bus* bus, const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  auto active = readActive(bus, *path);
  if (!active) return std::nullopt;
  return Session{*path, *active};
}

// XDG_SESSION_ID, else the session of this process, else logind's "auto".
std::optional<Session> findSession(sd_bus* bus) {
  const char* id = std::getenv("XDG_SESSION_ID");
  if (id != nullptr && *id != '\0') {
    if (auto session = checkedSession(bus, callForPath(bus, "GetSession", "s", id))) return session;
  }
  if (auto session =
          checkedSession(bus, callForPath(bus, "GetSessionByPID", "u", static_cast<uint32_t>(::getpid())))) {
    return session;
  }
  BusError error;
  char* autoId = nullptr;
  if (sd_bus_get_property_string(bus, kLogind, kAutoSessionPath, kSessionInterface, "Id", &error.error, &autoId) <
      0) {
    return std::nullopt;
  }
  std::string resolved = autoId != nullptr ? autoId : "";
  std::free(autoId);
  if (resolved.empty()) return std::nullopt;
  return checkedSession(bus, callForPath(bus, "GetSession", "s", resolved.c_str()));
}

// The new value of Active from a PropertiesChanged of the session interface;
// nullopt when the signal does not concern it.
std::optional<bool> activeFromPropertiesChanged(sd_bus_message* message, sd_bus* bus, const std::string& path) {
  const char* interface = nullptr;
  if (sd_bus_message_read(message, "s", &interface) < 0 || interface == nullptr ||
      std::string(interface) != kSessionInterface) {
    return std::nullopt;
  }
  std::optional<bool> active;
  if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return std::nullopt;
  while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(message, "s", &name) < 0) return std::nullopt;
    if (name != nullptr && std::string(name) == "Active") {
      int value = 0;
      if (sd_bus_message_read(message, "v", "b", &value) < 0) return std::nullopt;
      active = value != 0;
    } else if (sd_bus_message_skip(message, "v") < 0) {
      return std::nullopt;
    }
    if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
  }
  if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
  if (active) return active;

  // A change announced without its value: ask for it.
  char** invalidated = nullptr;
  if (sd_bus_message_read_strv(message, &invalidated) < 0) return std::nullopt;
  bool asked = false;
  for (char** name = invalidated; name != nullptr && *name != nullptr; ++name) {
    if (std::string(*name) == "Active") asked = true;
    std::free(*name);
  }
  std::free(invalidated);
  return asked ? readActive(bus, path) : std::nullopt;
}

}  // namespace

struct SessionEvents::Impl {
  sd_bus* bus = nullptr;
  sd_bus_slot* lockSlot = nullptr;
  sd_bus_slot* unlockSlot = nullptr;
  sd_bus_slot* propertiesSlot = nullptr;
  std::function<void(int)> onEvent;
  std::string sessionPath;
  bool active = false;
  std::atomic<bool> stop{false};
  std::thread thread;

  ~Impl() {
    stop = true;
    if (thread.joinable()) thread.join();
    sd_bus_slot_unref(lockSlot);
    sd_bus_slot_unref(unlockSlot);
    sd_bus_slot_unref(propertiesSlot);
    sd_bus_flush_close_unref(bus);
  }

  // The caller's handler may throw; that must not end the events thread.
  void emit(int code) noexcept {
    try {
      onEvent(code);
    } catch (...) {
    }
  }

  static int onLock(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<Impl*>(userdata)->emit(kSessionLock);
    return 0;
  }

  static int onUnlock(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<Impl*>(userdata)->emit(kSessionUnlock);
    return 0;
  }

  // Only a real change counts: a repeated value is no connect or disconnect.
  static int onPropertiesChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    Impl* impl = static_cast<Impl*>(userdata);
    try {
      auto active = activeFromPropertiesChanged(message, impl->bus, impl->sessionPath);
      if (active && *active != impl->active) {
        impl->active = *active;
        impl->emit(*active ? kSessionConnect : kSessionDisconnect);
      }
    } catch (...) {
    }
    return 0;
  }

  void run() noexcept {
    try {
      while (!stop) {
        int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) return;  // connection lost: no more notifications
        if (processed > 0) continue;
        int waited = sd_bus_wait(bus, kWaitSliceUs);
        if (waited < 0 && waited != -EINTR) return;
      }
    } catch (...) {
    }
  }
};

SessionEvents::SessionEvents(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SessionEvents::~SessionEvents() = default;

std::unique_ptr<SessionEvents> SessionEvents::start(std::function<void(int code)> onEvent) {
  if (!onEvent) return nullptr;
  try {
    auto impl = std::make_unique<Impl>();
    impl->onEvent = std::move(onEvent);
    // Honours DBUS_SYSTEM_BUS_ADDRESS; fails at once when no bus listens.
    if (sd_bus_open_system(&impl->bus) < 0) return nullptr;
    sd_bus_set_method_call_timeout(impl->bus, kCallTimeoutUs);

    auto session = findSession(impl->bus);
    if (!session) return nullptr;
    impl->sessionPath = session->path;
    impl->active = session->active;

    // Matching on logind's name: anyone on the system bus may send a signal
    // with a session's path, only logind's count.
    const char* path = impl->sessionPath.c_str();
    if (sd_bus_match_signal(impl->bus, &impl->lockSlot, kLogind, path, kSessionInterface, "Lock", &Impl::onLock,
                            impl.get()) < 0 ||
        sd_bus_match_signal(impl->bus, &impl->unlockSlot, kLogind, path, kSessionInterface, "Unlock",
                            &Impl::onUnlock, impl.get()) < 0 ||
        sd_bus_match_signal(impl->bus, &impl->propertiesSlot, kLogind, path, "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", &Impl::onPropertiesChanged, impl.get()) < 0) {
      return nullptr;
    }
    Impl* raw = impl.get();
    raw->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<SessionEvents>(new SessionEvents(std::move(impl)));
  } catch (...) {
    // std::bad_alloc, or no thread could be started.
    return nullptr;
  }
}

}  // namespace platform
