/*
 * Writes the text of a crash dump to an open file with async-signal-safe calls only: time, process
 * and thread ids, then the signal details and registers from ExceptionInformation, then the
 * backtrace and a copy of /proc/self/maps. Short text goes through the buffering SignalSafeWriter,
 * while backtrace_symbols_fd and the maps copy write to fd directly. The writer is therefore
 * flushed before each of them to keep the file in order. CrashDumpCallBack's constructor calls
 * primeBacktrace ahead of any crash.
 */
#include "forensic/DumpText.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "forensic/SignalSafeWriter.h"

namespace QX::OS::Win32::Forensic::Detail {

namespace {

constexpr int kMaxFrames = 64;

const char* signalName(int signalNumber) noexcept {
  switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// For these signals si_addr holds the faulting address; for the others writeDumpText prints
// si_pid, the sending process.
bool hasFaultAddress(int signalNumber) noexcept {
  return signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGILL || signalNumber == SIGFPE;
}

void writeRegisters(SignalSafeWriter& out, const ucontext_t* context) noexcept {
  out.text("registers:\n");
#if defined(__x86_64__)
  // The names follow the glibc REG_* index order of gregs; the loop stops at whichever of NGREG
  // and the table is shorter.
  static constexpr const char* kNames[] = {"r8",  "r9",  "r10", "r11",    "r12", "r13",    "r14",     "r15",
                                           "rdi", "rsi", "rbp", "rbx",    "rdx", "rax",    "rcx",     "rsp",
                                           "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
  for (int i = 0; i < NGREG && i < static_cast<int>(sizeof(kNames) / sizeof(kNames[0])); ++i) {
    out.text("  ").text(kNames[i]).text(" ").hex(static_cast<uint64_t>(context->uc_mcontext.gregs[i]), 16).text("\n");
  }
#elif defined(__i386__)
  static constexpr const char* kNames[] = {"gs",  "fs",  "es",  "ds",     "edi", "esi", "ebp",
                                           "esp", "ebx", "edx", "ecx",    "eax", "trapno", "err",
                                           "eip", "cs",  "efl", "uesp",   "ss"};
  for (int i = 0; i < NGREG && i < static_cast<int>(sizeof(kNames) / sizeof(kNames[0])); ++i) {
    out.text("  ").text(kNames[i]).text(" ").hex(static_cast<uint32_t>(context->uc_mcontext.gregs[i]), 8).text("\n");
  }
#elif defined(__aarch64__)
  // Two digits are rewritten in place each round from i / 10 and i % 10, so i 7 gives "x07" and i
  // 30 gives "x30".
  char name[4] = {'x', '0', '0', '\0'};
  for (int i = 0; i < 31; ++i) {
    name[1] = static_cast<char>('0' + i / 10);
    name[2] = static_cast<char>('0' + i % 10);
    out.text("  ").text(name).text(" ").hex(context->uc_mcontext.regs[i], 16).text("\n");
  }
  out.text("  sp ").hex(context->uc_mcontext.sp, 16).text("\n");
  out.text("  pc ").hex(context->uc_mcontext.pc, 16).text("\n");
  out.text("  pstate ").hex(context->uc_mcontext.pstate, 16).text("\n");
#else
  (void)context;
  out.text("  (not available on this architecture)\n");
#endif
}

void copyMaps(SignalSafeWriter& out, int fd) noexcept {
  out.text("maps:\n");
  out.flush();
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) {
    out.text("  (unreadable)\n");
    return;
  }
  char buffer[4096];
  for (;;) {
    ssize_t got = read(maps, buffer, sizeof(buffer));
    // An interrupted read is retried; end of file or another error ends the copy.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    writeAll(fd, buffer, static_cast<size_t>(got));
  }
  close(maps);
}

}  // namespace

void primeBacktrace() noexcept {
  void* frames[2];
  // The frames are discarded; the call only has to happen once outside the signal handler.
  backtrace(frames, 2);
}

void writeDumpText(int fd, const ExceptionInformation* info, uint64_t seconds) noexcept {
  SignalSafeWriter out(fd);
  out.text("Penwright crash dump\n");
  out.text("time: ").decimal(seconds).text("\n");
  out.text("process: ").decimal(static_cast<uint64_t>(getpid())).text("\n");
  out.text("thread: ").decimal(static_cast<uint64_t>(syscall(SYS_gettid))).text("\n");
  if (info == nullptr) {
    out.text("signal: (no information)\n");
  } else {
    out.text("signal: ").signedDecimal(info->signalNumber).text(" ").text(signalName(info->signalNumber)).text("\n");
    if (info->signalInfo != nullptr) {
      out.text("code: ").signedDecimal(info->signalInfo->si_code).text("\n");
      if (hasFaultAddress(info->signalNumber)) {
        out.text("fault address: ").hex(reinterpret_cast<uintptr_t>(info->signalInfo->si_addr), 1).text("\n");
      } else {
        out.text("sender: ").signedDecimal(info->signalInfo->si_pid).text("\n");
      }
    }
    if (info->context != nullptr) writeRegisters(out, info->context);
  }
  out.text("backtrace:\n");
  out.flush();
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  // backtrace_symbols_fd prints one line per frame straight to fd, without the allocation
  // backtrace_symbols needs.
  if (count > 0) backtrace_symbols_fd(frames, count, fd);
  copyMaps(out, fd);
  // Sends any text still buffered, such as the "(unreadable)" line from copyMaps.
  out.flush();
}

}  // namespace QX::OS::Win32::Forensic::Detail
