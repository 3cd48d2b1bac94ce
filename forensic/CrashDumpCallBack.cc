/*
 * Writes one crash dump per call into the folder given at construction. onException opens the
 * folder and has pruneDumps delete the oldest dumps so that keepCount_ - 1 remain. It then builds
 * prefix + seconds + ".dmp" in a stack buffer and hands the new file to writeDumpText. The
 * constructor checks the name length and primes the unwinder beforehand, so the crash path uses
 * only descriptors and fixed buffers. ScopeExit guards close both descriptors on every return.
 */
#include "forensic/CrashDumpCallBack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "forensic/DumpRetention.h"
#include "forensic/DumpText.h"
#include "forensic/RetryPolicy.h"
#include "forensic/ScopeExit.h"
#include "forensic/SignalSafeWriter.h"

namespace QX::OS::Win32::Forensic {

namespace {

constexpr size_t kMaxName = 255;
constexpr char kExtension[] = ".dmp";

}  // namespace

CrashDumpCallBack::CrashDumpCallBack(std::string prefix, std::string folder, int keepCount)
    : folder_(std::move(folder)), prefix_(std::move(prefix)), keepCount_(keepCount) {
  // Twenty digits is the most a uint64_t takes in decimal, and sizeof counts the extension's
  // terminator, so the longest name still fits name[kMaxName + 1].
  if (prefix_.size() + 20 + sizeof(kExtension) > kMaxName) throw std::length_error("dump prefix too long");
  Detail::primeBacktrace();
}

CrashDumpCallBack::~CrashDumpCallBack() = default;

void CrashDumpCallBack::onException(const ExceptionInformation* info) noexcept {
  int dirFd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;  // the user has not made the folder: no dumps wanted
  QX::Core::ScopeExit closeFolder([dirFd]() noexcept { close(dirFd); });

  if (!Detail::pruneDumps(dirFd, prefix_.c_str(), prefix_.size(), keepCount_)) {
    // The new dump matters more than an old one that would not go away.
    static constexpr char kMessage[] = "Crash dump: ";
    Detail::writeAll(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
    Detail::writeAll(STDERR_FILENO, QX::Core::Pattern::kRetryTimeout, sizeof(QX::Core::Pattern::kRetryTimeout) - 1);
    Detail::writeAll(STDERR_FILENO, "\n", 1);
  }

  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seconds = now.tv_sec > 0 ? static_cast<uint64_t>(now.tv_sec) : 0;
  char name[kMaxName + 1];
  size_t length = 0;
  for (char c : prefix_) name[length++] = c;
  length += Detail::formatDecimal(seconds, name + length);
  // Copies the terminator too, so name is ready for openat; with prefix "app-" at 1700000000
  // seconds it reads "app-1700000000.dmp".
  for (size_t i = 0; i < sizeof(kExtension); ++i) name[length + i] = kExtension[i];

  int fd = openat(dirFd, name, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  QX::Core::ScopeExit closeDump([fd]() noexcept { close(fd); });
  fchmod(fd, 0600);  // a replaced file keeps its old mode otherwise
  Detail::writeDumpText(fd, info, seconds);
}

}  // namespace QX::OS::Win32::Forensic
