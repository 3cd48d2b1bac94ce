// A private PENWRIGHT_ROOT laid out like an installed suite, with the real
// service program copied into its program folder, and control of one service
// process running in it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_sandbox.h"

namespace servicetest {

inline constexpr uint16_t kPorts[3] = {56485, 56585, 56685};
inline constexpr const char* kPathId = "FF948C39510242A3A0513F39E67240A3";

// Time-outs are generous: the sanitizer build starts and answers slowly.
inline constexpr std::chrono::seconds kStartTimeout{90};
inline constexpr std::chrono::seconds kStopTimeout{60};

class ServiceSandbox {
 public:
  // Creates the folders, the program, the adapter, data.dat and a log ini at
  // level 5; sets PENWRIGHT_ROOT for this process (and so for the service).
  ServiceSandbox();
  // Stops a running service and removes the folder.
  ~ServiceSandbox();
  ServiceSandbox(const ServiceSandbox&) = delete;
  ServiceSandbox& operator=(const ServiceSandbox&) = delete;

  const std::string& root() const { return box_.root(); }
  std::string programFolder() const;
  std::string dataFolder() const;   // the copy path
  std::string dumpFolder() const;   // $ROOT/home/tmp
  std::string sessionCopy(int index) const;

  void removeDataDat();

  // Replaces the installed adapter (the fixture by default) with the library at
  // path; call before start().
  void installAdapter(const std::string& path);
  // Registers the library at path as the KESTREL component, as the installer does.
  void registerComponent(const std::string& path);

  // Starts the service with the given arguments (the Keeper passes one).
  void start(const std::vector<std::string>& arguments = {"0"});
  // Waits for "initialization: Success"; false when the process ended or the
  // time ran out.
  bool waitReady();
  // Waits for the end of the process: its exit code, -N after signal N, or
  // nullopt on time-out (the process then keeps running).
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL when it does not end in time. The exit code.
  std::optional<int> stop();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Every log line written so far, and the current end for logSince.
  std::string log() const { return box_.logText(); }
  size_t logEnd() const { return log().size(); }
  std::string logSince(size_t offset) const;
  // Polls the log until text shows up after offset.
  bool waitForLog(const std::string& text, size_t offset = 0,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  penwright_test::TestSandbox box_;
  pid_t pid_ = -1;
};

// Number of times text occurs in haystack.
size_t countOf(const std::string& haystack, const std::string& text);

}  // namespace servicetest
