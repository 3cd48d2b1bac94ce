// The process-wide crash handler: a queue of callbacks that run once, on the
// crashing thread, when the process gets SIGSEGV, SIGBUS, SIGILL, SIGFPE or
// SIGABRT. Afterwards the signal's default action is restored and the signal
// raised again, so the process still dies by it (and its parent sees that).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "forensic/ExceptionCallBack.h"
#include "forensic/Singleton.h"

namespace QX::OS::Win32::Forensic::Detail {

class IHandler {
 public:
  virtual ~IHandler() = default;
  virtual void install() = 0;
};

class ExceptionHandler : public QX::Core::Pattern::Singleton<ExceptionHandler> {
 public:
  // Modes of a queued callback.
  static constexpr uint8_t kWithoutInformation = 0;
  static constexpr uint8_t kWithInformation = 1;

  // Installs the filter (see UEF). Throws std::runtime_error with the system's
  // error code when the signal set-up fails.
  void install();

  // Appends a callback; the queue owns it from now on. Throws std::length_error
  // when the queue is full and std::invalid_argument for a null callback.
  void registerCallBack(std::unique_ptr<IExceptionCallBack> callBack, uint8_t mode);

  // Takes the callbacks out of the queue, oldest first, and runs each one (at
  // most once in the life of the process). Async-signal-safe.
  void filter(const ExceptionInformation& information) noexcept;

  // Installs the handler's filter for the five crash signals, on an alternate
  // stack for the installing thread so that a stack overflow there is caught too.
  // Other threads run the filter on their own stacks.
  class UEF : public IHandler {
   public:
    UEF() = default;
    ~UEF() override;
    void install() override;

   private:
    void* altStack_ = nullptr;
    size_t altStackSize_ = 0;
  };

  virtual ~ExceptionHandler();

 private:
  friend class QX::Core::Pattern::Singleton<ExceptionHandler>;
  ExceptionHandler() = default;

  struct Entry {
    std::atomic<IExceptionCallBack*> callBack{nullptr};
    uint8_t mode = kWithoutInformation;
  };
  static constexpr size_t kQueueCapacity = 16;

  std::mutex mutex_;  // registration and installation
  std::array<Entry, kQueueCapacity> queue_;
  std::atomic<size_t> queued_{0};
  std::unique_ptr<UEF> uef_;
};

}  // namespace QX::OS::Win32::Forensic::Detail
