// Entry of the service program: start-up in its fixed order, the idle loop,
// and the shutdown sequence. Start-up failures are runtime errors carrying the
// exit code that tells the Monitor's Keeper not to start the service again.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "Penwright/Final.h"
#include "Penwright/Key.h"
#include "Penwright/Listener.h"
#include "Penwright/Separator.h"
#include "PenwrightSession/PenwrightSession.h"
#include "PenwrightUtil/DebugEvent.h"
#include "PenwrightUtil/DebugWatcher.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/MessageChannel.h"
#include "PenwrightUtil/OsInfo.h"
#include "PenwrightUtil/Paths.h"
#include "PenwrightUtil/SessionNotifications.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/Wait.h"
#include "forensic/ServiceCrashHandler.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/stop_signal.h"

#ifndef PENWRIGHT_GIT_TIME
// Used in the "Git time" start-up log line when the build does not define PENWRIGHT_GIT_TIME.
#define PENWRIGHT_GIT_TIME "unknown"
#endif

namespace {

constexpr const char* kComponentName = "ORBIXKESTRELPenwright";
constexpr const char* kExecutableName = "ORBIXKESTRELPenwrightMain.exe";
constexpr const char* kServiceVersion = "1.0.23.1214";
constexpr const char* kExecuteSetting = "ORBIXKESTREL";
// parsePorts reads the three ports from this literal, so its form must keep matching the sscanf
// pattern there.
constexpr const char* kPortLiteral = "port=56485 56585 56685";
constexpr const char* kBanner = "*************************************Penwright*********************************";
constexpr int kCrashDumpKeep = 3;
constexpr size_t kCommandLineLimit = 64;
// Length in milliseconds of each wait in the idle loop; the stop flag and the stop signal are
// checked after every wait.
constexpr uint32_t kIdleStepMs = 100;
constexpr int kPortCount = 3;

// Carries the process exit code along with the start-up error; main copies it into
// Service::exitCode, while any other exception leaves the code at 0.
class StartupFailure : public std::runtime_error {
 public:
  StartupFailure(const char* text, int exitCode) : std::runtime_error(text), exitCode_(exitCode) {}
  int exitCode() const noexcept { return exitCode_; }

 private:
  int exitCode_;
};

// State shared by startUp and shutDown. Daemon entries stay null for listeners that were skipped
// or did not start, and stopListener ignores nulls, so shutDown also works after a start-up that
// stopped part way.
struct Service {
  std::u16string copyPath;
  std::u16string executePath;
  uint16_t ports[kPortCount] = {};
  MHD_Daemon* ipv4[kPortCount] = {};
  MHD_Daemon* ipv6[kPortCount] = {};
  int exitCode = 0;
};

// The key is wiped on every way out of start-up.
class KeyHolder {
 public:
  explicit KeyHolder(SecureText key) : key_(std::move(key)) {}
  ~KeyHolder() { release(); }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  explicit operator bool() const { return static_cast<bool>(key_); }
  const char* text() const { return key_.c_str(); }
  // Called explicitly once the listeners are started, and again by the destructor; releaseKey runs
  // only while key_ still tests true.
  void release() {
    if (key_) releaseKey(key_);
  }

 private:
  SecureText key_;
};

// The Keeper passes its attempt number: "0" (or nothing) for an ordinary
// start, anything else after a crash.
bool marksCrashRestart(int argc, char** argv) {
  // The arguments are joined with single spaces and cut to 64 characters: no arguments or "0" give
  // false, while "2" or "0 0" give true.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  if (commandLine.size() > kCommandLineLimit) commandLine.resize(kCommandLineLimit);
  return !commandLine.empty() && commandLine != "0";
}

void installCrashDumps() {
  std::optional<std::string> folder = platform::homeTmpDirectory();
  // With no home tmp folder the handler gets an empty folder string; it keeps kCrashDumpKeep (3)
  // dumps.
  installServiceCrashHandler(kComponentName, folder.value_or(std::string()), kCrashDumpKeep);
}

void logStartBanner() {
  if (logIsOn()) logWrite(LOG_LEVEL_DEBUG, "%s", kBanner);
  logNormal("Execute setting: ", kExecuteSetting);
  logNormal("Compile time: ", __DATE__ " " __TIME__);
  logNormal("Git time: ", PENWRIGHT_GIT_TIME);
}

void logEnvironment() {
  uint32_t flags = getOsFlags();
  // Flags of 0 mean the system was not recognised, and no Environment line is written.
  if (flags == 0) return;
  std::string text = getOsName(flags) + ((flags & kOsArch64) != 0 ? " 64 bit" : " 32 bit");
  logNormal("Environment: ", text.c_str());
}

std::u16string firstCopyPath() {
  std::optional<std::u16string> path = getCopyPath(kComponentName);
  std::u16string text = path.value_or(std::u16string());
  // Everything from the first ".exe" on is cut, e.g. "a/b.exe" becomes "a/b"; an empty result,
  // whether no path was found or the path began with ".exe", fails start-up with code 2.
  size_t exe = text.find(u".exe");
  if (exe != std::u16string::npos) text.resize(exe);
  if (text.empty()) throw StartupFailure("Extract copy path: Failed", 2);
  return text;
}

void parsePorts(Service& service) {
  unsigned short ports[kPortCount] = {};
  // All three numbers must be read, giving 56485, 56585 and 56685, which are logged as "Support
  // port: 56485 56585 56685".
  if (std::sscanf(kPortLiteral, "port=%hu %hu %hu", &ports[0], &ports[1], &ports[2]) != kPortCount) {
    throw std::runtime_error("Parse ports: Failed");
  }
  std::string text;
  for (int i = 0; i < kPortCount; ++i) {
    service.ports[i] = ports[i];
    if (i > 0) text += ' ';
    text += std::to_string(ports[i]);
  }
  logNormal("Support port: ", text.c_str());
}

int startListeners(Service& service, const std::string& certificate, const KeyHolder& key,
                   const std::string& priorities) {
  // For each port an IPv4 and then an IPv6 listener is tried; the count returned ranges from 0 to
  // 6.
  int started = 0;
  for (int i = 0; i < kPortCount; ++i) {
    sockaddr_in ipv4 = loopbackIpv4Address(service.ports[i]);
    service.ipv4[i] = startListener(reinterpret_cast<const sockaddr*>(&ipv4), kIpv4ListenerFlags,
                                    certificate.c_str(), key.text(), priorities.c_str());
    started += service.ipv4[i] != nullptr;
    sockaddr_in6 ipv6 = loopbackIpv6Address(service.ports[i]);
    service.ipv6[i] = startListener(reinterpret_cast<const sockaddr*>(&ipv6), kIpv6ListenerFlags,
                                    certificate.c_str(), key.text(), priorities.c_str());
    started += service.ipv6[i] != nullptr;
  }
  return started;
}

void startUp(Service& service, bool crashRestart) {
  // The copy path is found before logging is set up, so its failure is thrown before any log line
  // is written.
  service.copyPath = firstCopyPath();

  setLogOnFlag(setLog(kComponentName));
  logStartBanner();

  if (crashRestart) {
    logSeparatorLine();
    logWarning("Detected Penwright crash", "");
    logSeparatorLine();
  }

  logEnvironment();

  // Stop, restart and final requests all go to PenwrightFinal.
  setServiceProcessId(platform::currentProcessId());
  // No start function and no session-away flag: a locked or disconnected
  // session ends the service, and the Keeper starts it again later.
  setStopFunction(PenwrightFinal);
  setRestartFunction(PenwrightFinal);
  setFinalFunction(PenwrightFinal);
  attachSessionNotifications();

  service.executePath = getModuleDirectory().value_or(std::u16string());
  if (service.executePath.empty()) throw StartupFailure("Extract execute path: Failed", 2);

  logNormalWide("CopyPath: ", service.copyPath.c_str());
  logNormalWide("Execute path: ", service.executePath.c_str());

  parsePorts(service);

  startMessageReceivers(kExecutableName);

  // The data folder is named after the executable without ".exe"; when a copy path exists for that
  // name it replaces the first one, and data.dat is read from it.
  std::optional<std::string> dataFolderName = replaceAll(kExecutableName, ".exe", "");
  if (dataFolderName) {
    std::optional<std::u16string> finalPath = getCopyPath(dataFolderName->c_str());
    if (finalPath && !finalPath->empty()) service.copyPath = *finalPath;
  }

  startSessionManager(service.copyPath.c_str(), service.executePath.c_str());

  logNormal("Penwright Version: ", kServiceVersion);

  std::string certificatePath = utf16ToUtf8(service.copyPath);
  if (certificatePath.empty()) throw StartupFailure("Invalid copy path", 2);
  certificatePath += "/data.dat";
  logNormal("Cert filepath: ", certificatePath.c_str());
  std::optional<std::string> certificate = readCertificate(certificatePath);
  // Both a missing and an empty certificate tell the Monitor to stop before start-up fails with
  // code 2.
  if (!certificate || certificate->empty()) {
    // Without a certificate a restart cannot help: the Monitor stops keeping us.
    sendMainStopToMonitor();
    throw StartupFailure("getCert: Failed", 2);
  }

  KeyHolder key(getKey());
  // A key failure gives code 1 and sends no stop message to the Monitor.
  if (!key) throw StartupFailure("getKey: Failed", 1);

  // A GnuTLS priority string: NORMAL with every TLS version and SHA-1 removed, then TLS 1.2 and
  // 1.3 added back.
  const std::string priorities = std::string("NORMAL:!VERS-TLS-ALL:!SHA1") + ":+VERS-TLS1.2" + ":+VERS-TLS1.3";

  int started = startListeners(service, *certificate, key, priorities);

  logNormal("HTTPS Mode", "");
  // The key is wiped and the certificate text freed once every listener has been tried, whether or
  // not any started.
  key.release();
  certificate.reset();

  // Start-up fails only when none of the six listeners started; a single one is enough to go on.
  if (started == 0) throw StartupFailure("ORBIXKESTRELPenwright initialization: Failed", 1);
  logNormal("ORBIXKESTRELPenwright initialization: ", "Success");

  // A failure to open the debug-mode event is only logged; the service runs on without the debug
  // watcher.
  if (openDebugModeEvent()) {
    startDebugWatcher(kComponentName);
  } else {
    logErrorNumber("Penwright debugStatusUpdateEvent init failed. ", errno);
  }

  logSeparatorLine();
}

void runUntilStopped() {
  while (!stopFlagIsSet()) {
    interruptibleWait(kIdleStepMs);
    // A received stop signal goes to PenwrightFinal, like the registered stop functions; the flag
    // check keeps it from being called once the flag is already set.
    if (platform::stopSignalReceived() && !stopFlagIsSet()) PenwrightFinal();
  }
}

void reportFailure(const char* text) {
  logError("Exception: ", text);
  // Every start-up or run failure ends in PenwrightFinal after its log line.
  PenwrightFinal();
}

void shutDown(Service& service) {
  // Message receivers stop before the listeners; each daemon pointer is reset so that no stopped
  // daemon is left in Service.
  stopMessageReceivers();
  for (int i = 0; i < kPortCount; ++i) {
    stopListener(service.ipv4[i]);
    service.ipv4[i] = nullptr;
    stopListener(service.ipv6[i]);
    service.ipv6[i] = nullptr;
    logNormalNumber("Releasing port: ", service.ports[i]);
  }
  logNormal(kComponentName, " terminated.");
  joinDebugWatcher();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The crash handler is installed before anything else, so it covers the whole of start-up.
    installCrashDumps();
  } catch (...) {
    // Without its crash handler the service does not run; the Keeper is told
    // not to restart it, since a restart would not bring the handler back.
    return 1;
  }
  platform::installStopSignalFlag();

  Service service;
  try {
    startUp(service, marksCrashRestart(argc, argv));
    runUntilStopped();
  } catch (const StartupFailure& failure) {
    service.exitCode = failure.exitCode();
    reportFailure(failure.what());
  } catch (const std::exception& error) {
    reportFailure(error.what());
  }
  // shutDown runs after a normal stop and after every caught failure, so started listeners are
  // always stopped.
  shutDown(service);
  return service.exitCode;
}
