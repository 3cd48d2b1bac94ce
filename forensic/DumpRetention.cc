/*
 * Counts and deletes dumps in an open folder without allocating. forEachDump reads the directory
 * with raw getdents64 into a stack buffer, keeps regular files whose names pass isDumpName and
 * parses their ten digits into a stamp. pruneDumps makes one pass to count, then one full pass per
 * deletion to find the smallest stamp, and unlinks that file through Linear<2, 2>. Each pass
 * begins with lseek to the start because the previous one left the directory at its end.
 */
#include "forensic/DumpRetention.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "forensic/RetryPolicy.h"

namespace QX::OS::Win32::Forensic::Detail {

namespace {

constexpr size_t kDigits = 10;
constexpr char kExtension[] = ".dmp";
constexpr size_t kExtensionLength = sizeof(kExtension) - 1;
constexpr size_t kMaxName = 255;

// The record layout of the getdents64 system call.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// File systems that leave d_type as DT_UNKNOWN need fstatat; not following links keeps a symlink
// to a file from counting as a dump.
bool isRegular(int dirFd, const char* name, unsigned char type) noexcept {
  if (type == DT_REG) return true;
  if (type != DT_UNKNOWN) return false;
  struct stat info;
  return fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// Calls visit(name, stamp) for every dump in the folder, from its start.
template <typename Visit>
void forEachDump(int dirFd, const char* prefix, size_t prefixLength, Visit&& visit) noexcept {
  if (lseek(dirFd, 0, SEEK_SET) != 0) return;
  alignas(8) char buffer[4096];
  for (;;) {
    long got = syscall(SYS_getdents64, dirFd, buffer, sizeof(buffer));
    if (got <= 0) return;
    for (long offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
      // The offset moves on before any continue, so skipped records are passed over too.
      offset += entry->d_reclen;
      if (!isDumpName(entry->d_name, prefix, prefixLength)) continue;
      if (!isRegular(dirFd, entry->d_name, entry->d_type)) continue;
      uint64_t stamp = 0;
      for (size_t i = 0; i < kDigits; ++i) stamp = stamp * 10 + static_cast<uint64_t>(entry->d_name[prefixLength + i] - '0');
      visit(entry->d_name, stamp);
    }
  }
}

}  // namespace

bool isDumpName(const char* name, const char* prefix, size_t prefixLength) noexcept {
  for (size_t i = 0; i < prefixLength; ++i) {
    if (name[i] != prefix[i]) return false;
  }
  const char* rest = name + prefixLength;
  for (size_t i = 0; i < kDigits; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
  }
  rest += kDigits;
  // Matching the terminator as well rejects longer names such as prefix1700000000.dmp.old.
  for (size_t i = 0; i <= kExtensionLength; ++i) {  // the terminator included
    if (rest[i] != kExtension[i]) return false;
  }
  return true;
}

bool pruneDumps(int dirFd, const char* prefix, size_t prefixLength, int keep) noexcept {
  if (prefixLength + kDigits + kExtensionLength > kMaxName) return true;
  long count = 0;
  forEachDump(dirFd, prefix, prefixLength, [&count](const char*, uint64_t) { ++count; });
  // With keep 5 and 7 dumps, toDelete is 3, leaving 4 so the new dump makes 5.
  if (count < keep) return true;
  long toDelete = count - keep + 1;
  // All names have the same length, so the name order is the order of the ten
  // digits: delete the smallest, one at a time (no memory is needed).
  for (long deleted = 0; deleted < toDelete; ++deleted) {
    char oldest[kMaxName + 1];
    bool found = false;
    uint64_t oldestStamp = 0;
    forEachDump(dirFd, prefix, prefixLength, [&](const char* name, uint64_t stamp) {
      if (found && stamp >= oldestStamp) return;
      found = true;
      oldestStamp = stamp;
      size_t i = 0;
      for (; name[i] != '\0' && i < kMaxName; ++i) oldest[i] = name[i];
      oldest[i] = '\0';
    });
    // Dumps removed by someone else since the count leave nothing to find.
    if (!found) return true;
    // ENOENT counts as success: the file is gone either way.
    bool removed = QX::Core::Pattern::Linear<2, 2>::run(
        [dirFd, &oldest]() noexcept { return unlinkat(dirFd, oldest, 0) == 0 || errno == ENOENT; });
    if (!removed) return false;
  }
  return true;
}

}  // namespace QX::OS::Win32::Forensic::Detail
