// Buffered text output to a file descriptor with numbers formatted by hand:
// only write(2), so it may run in a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QX::OS::Win32::Forensic::Detail {

class SignalSafeWriter {
 public:
  explicit SignalSafeWriter(int fd) noexcept : fd_(fd) {}
  ~SignalSafeWriter() { flush(); }
  SignalSafeWriter(const SignalSafeWriter&) = delete;
  SignalSafeWriter& operator=(const SignalSafeWriter&) = delete;

  SignalSafeWriter& text(const char* text) noexcept;
  SignalSafeWriter& bytes(const char* data, size_t length) noexcept;
  SignalSafeWriter& decimal(uint64_t value) noexcept;
  SignalSafeWriter& signedDecimal(int64_t value) noexcept;
  // "0x" and at least minDigits lower-case hexadecimal digits.
  SignalSafeWriter& hex(uint64_t value, int minDigits = 1) noexcept;
  void flush() noexcept;

 private:
  int fd_;
  char buffer_[512];
  size_t used_ = 0;
};

// Writes all of data to fd, going on after interruptions; false on an error.
bool writeAll(int fd, const char* data, size_t length) noexcept;

// The decimal digits of value into out (at least 21 bytes); returns their count.
size_t formatDecimal(uint64_t value, char* out) noexcept;

}  // namespace QX::OS::Win32::Forensic::Detail
