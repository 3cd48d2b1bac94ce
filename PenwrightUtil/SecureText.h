// Owned buffer for values that may be secret: request values, decoded values,
// key bytes, AES plain texts and serialised results. The bytes live on the C
// heap (malloc), always followed by one NUL so the buffer reads as C text, and
// the length is kept so binary contents survive. Every byte is wiped with
// explicit_bzero before the memory goes back to the heap.
//
// A SecureText may be absent (null), which is how "no value" is reported.
#pragma once

#include <cstddef>
#include <string_view>

class SecureText {
 public:
  SecureText() noexcept = default;
  ~SecureText();

  SecureText(SecureText&& other) noexcept;
  SecureText& operator=(SecureText&& other) noexcept;
  SecureText(const SecureText&) = delete;
  SecureText& operator=(const SecureText&) = delete;

  // A copy of length bytes. Absent when bytes is null (and length is not 0) or
  // memory is exhausted; the caller reports the failure in its own shape.
  static SecureText fromBytes(const void* bytes, size_t length);
  static SecureText fromView(std::string_view text) { return fromBytes(text.data(), text.size()); }
  // A copy of a NUL-terminated text; absent for a null text.
  static SecureText fromText(const char* text);
  // length zero bytes (plus the terminator) to fill in place; absent when out of memory.
  static SecureText zeroed(size_t length);

  explicit operator bool() const noexcept { return data_ != nullptr; }

  // The text; nullptr when absent.
  const char* c_str() const noexcept { return data_; }
  char* data() noexcept { return data_; }
  const char* data() const noexcept { return data_; }
  const unsigned char* bytes() const noexcept { return reinterpret_cast<const unsigned char*>(data_); }
  unsigned char* bytes() noexcept { return reinterpret_cast<unsigned char*>(data_); }
  // Length in bytes without the terminator; 0 when absent.
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // All size() bytes (NULs included); empty when absent.
  std::string_view view() const noexcept { return {data_ ? data_ : "", size_}; }

  // Shortens the contents to length bytes (no-op when not shorter); the cut-off
  // bytes are wiped and a NUL is written after the new end.
  void truncate(size_t length) noexcept;
  // Wipes and frees the buffer; the value becomes absent.
  void reset() noexcept;
  // Hands the malloc'd buffer (size() bytes plus NUL) to the caller, who must
  // wipe it before free(). The value becomes absent.
  char* release() noexcept;

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // bytes allocated, terminator included; all of them are wiped
};
