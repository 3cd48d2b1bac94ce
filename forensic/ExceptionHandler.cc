#include "forensic/ExceptionHandler.h"

#include <errno.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

namespace QX::OS::Win32::Forensic::Detail {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Room for the filter and the dump writer, generous for sanitizer builds.
constexpr size_t kAltStackSize = 256 * 1024;
// How long a second crashing thread lets the first finish its dump.
constexpr int kWaitForFirstCrashMs = 30000;

std::atomic<ExceptionHandler*> installedHandler{nullptr};
std::atomic<long> filterOwner{0};

[[noreturn]] void setupFailed(const char* api, int errorCode) {
  throw std::runtime_error(fmt::format("Failed to load API. API = {}, Error code = {}", api, errorCode));
}

void onSignal(int signalNumber, siginfo_t* signalInfo, void* context) {
  int savedErrno = errno;
  long self = static_cast<long>(syscall(SYS_gettid));
  long expected = 0;
  ExceptionHandler* handler = installedHandler.load();
  if (filterOwner.compare_exchange_strong(expected, self)) {
    ExceptionInformation information;
    information.signalNumber = signalNumber;
    information.signalInfo = signalInfo;
    information.context = static_cast<const ucontext_t*>(context);
    if (handler != nullptr) handler->filter(information);
  } else if (expected != self) {
    // Another thread crashed first and is writing its dump; the process ends
    // when that thread raises its signal again. Wait for it, within reason.
    for (int waited = 0; waited < kWaitForFirstCrashMs; waited += 100) {
      timespec pause = {0, 100 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  // "Continue the search": the default action, so the process dies by the signal.
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  // Pending until the handler returns (the signal is blocked in here); a fault
  // that the return would repeat is taken over by the same default action.
  raise(signalNumber);
  errno = savedErrno;
}

}  // namespace

ExceptionHandler::~ExceptionHandler() = default;

void ExceptionHandler::install() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!uef_) uef_ = std::make_unique<UEF>();
  installedHandler.store(this);
  uef_->install();
}

void ExceptionHandler::registerCallBack(std::unique_ptr<IExceptionCallBack> callBack, uint8_t mode) {
  if (!callBack) throw std::invalid_argument("null crash callback");
  std::lock_guard<std::mutex> lock(mutex_);
  size_t index = queued_.load();
  if (index >= kQueueCapacity) throw std::length_error("crash callback queue is full");
  queue_[index].mode = mode;
  queue_[index].callBack.store(callBack.release());
  queued_.store(index + 1);  // publishes the entry to the filter
}

void ExceptionHandler::filter(const ExceptionInformation& information) noexcept {
  size_t count = queued_.load();
  for (size_t i = 0; i < count; ++i) {
    // Taken out of the queue: it never runs twice, and it is not freed (the
    // heap may be what broke, and the process is ending).
    IExceptionCallBack* callBack = queue_[i].callBack.exchange(nullptr);
    if (callBack == nullptr) continue;
    callBack->onException(queue_[i].mode == kWithInformation ? &information : nullptr);
  }
}

ExceptionHandler::UEF::~UEF() {
  // The filter stays installed for the life of the process; so does its stack.
}

void ExceptionHandler::UEF::install() {
  if (altStack_ == nullptr) {
    // mmap, not the heap: a heap-corrupting crash must not take the stack with it.
    void* stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) setupFailed("mmap", errno);
    stack_t altStack = {};
    altStack.ss_sp = stack;
    altStack.ss_size = kAltStackSize;
    if (sigaltstack(&altStack, nullptr) != 0) {
      int error = errno;
      munmap(stack, kAltStackSize);
      setupFailed("sigaltstack", error);
    }
    altStack_ = stack;
    altStackSize_ = kAltStackSize;
  }
  struct sigaction action = {};
  action.sa_sigaction = onSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // No other crash signal interrupts the filter; a fault inside it ends the
  // process at once by the kernel's default action.
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kCrashSignals) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : kCrashSignals) {
    if (sigaction(signalNumber, &action, nullptr) != 0) setupFailed("sigaction", errno);
  }
}

}  // namespace QX::OS::Win32::Forensic::Detail
