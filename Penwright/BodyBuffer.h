// The request body: every chunk of the form field "Parameter", in arrival
// order, in memory that is wiped whenever it is given back. The body is capped
// so that one page cannot exhaust the machine's memory.
#pragma once

#include <cstddef>
#include <string_view>

#include "PenwrightUtil/SecureText.h"

class BodyBuffer {
 public:
  // The largest body accepted, in bytes.
  static constexpr size_t kLimit = size_t{16} << 20;

  // Appends length bytes. False when the body would pass kLimit or memory runs
  // out: the body is then wiped, marked failed, and later chunks are dropped.
  bool append(const char* bytes, size_t length);

  // True after a failed append.
  bool failed() const noexcept { return failed_; }
  // True when the failure was the size limit (not memory).
  bool overLimit() const noexcept { return overLimit_; }

  std::string_view view() const noexcept { return {buffer_ ? buffer_.data() : "", used_}; }

  // Wipes and releases the contents (the failure marks stay).
  void clear() noexcept;

 private:
  SecureText buffer_;
  size_t used_ = 0;
  bool failed_ = false;
  bool overLimit_ = false;
};
