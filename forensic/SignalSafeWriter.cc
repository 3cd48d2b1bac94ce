/*
 * Formats text and numbers by hand, with no allocation, and sends them out only through write(2).
 * Every formatting method ends in bytes(), which appends to a 512-byte buffer or flushes it; the
 * destructor flushes whatever is left.
 */
#include "forensic/SignalSafeWriter.h"

#include <errno.h>
#include <unistd.h>

namespace QX::OS::Win32::Forensic::Detail {

// A short write moves data on by the count written and loops again; EINTR retries, and any other
// error stops with the rest unwritten.
bool writeAll(int fd, const char* data, size_t length) noexcept {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// Digits come out least significant first and are then reversed, and the do-while still gives "0"
// for zero. For example, 405 fills reversed with "504", out with "405", and returns 3.
size_t formatDecimal(uint64_t value, char* out) noexcept {
  char reversed[20];
  size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  out[count] = '\0';
  return count;
}

SignalSafeWriter& SignalSafeWriter::bytes(const char* data, size_t length) noexcept {
  // After the flush, data longer than the whole buffer goes straight to fd, so output order is
  // kept.
  if (length > sizeof(buffer_) - used_) flush();
  if (length > sizeof(buffer_)) {
    writeAll(fd_, data, length);
    return *this;
  }
  for (size_t i = 0; i < length; ++i) buffer_[used_++] = data[i];
  return *this;
}

SignalSafeWriter& SignalSafeWriter::text(const char* text) noexcept {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return bytes(text, length);
}

SignalSafeWriter& SignalSafeWriter::decimal(uint64_t value) noexcept {
  char digits[21];
  return bytes(digits, formatDecimal(value, digits));
}

SignalSafeWriter& SignalSafeWriter::signedDecimal(int64_t value) noexcept {
  if (value >= 0) return decimal(static_cast<uint64_t>(value));
  bytes("-", 1);
  // Negating in unsigned arithmetic keeps INT64_MIN in range: 0 - 2^63 wraps to 2^63.
  return decimal(0 - static_cast<uint64_t>(value));
}

SignalSafeWriter& SignalSafeWriter::hex(uint64_t value, int minDigits) noexcept {
  static constexpr char kDigits[] = "0123456789abcdef";
  char reversed[16];
  int count = 0;
  do {
    reversed[count++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count < minDigits && count < 16) reversed[count++] = '0';
  char out[18] = {'0', 'x'};
  for (int i = 0; i < count; ++i) out[2 + i] = reversed[count - 1 - i];
  return bytes(out, static_cast<size_t>(count) + 2);
}

void SignalSafeWriter::flush() noexcept {
  if (used_ == 0) return;
  writeAll(fd_, buffer_, used_);
  used_ = 0;
}

}  // namespace QX::OS::Win32::Forensic::Detail
