/*
 * Implements SecureText's ownership. Each buffer comes from calloc with one extra byte for the
 * terminator. The destructor, move assignment, reset and truncate all wipe bytes with
 * explicit_bzero before dropping or shortening them, while release hands the buffer out unwiped.
 */
#include "PenwrightUtil/SecureText.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

SecureText::~SecureText() { reset(); }

SecureText::SecureText(SecureText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecureText& SecureText::operator=(SecureText&& other) noexcept {
  if (this != &other) {
    // The current buffer is wiped and freed before the other's is taken over, so it is not leaked
    // unwiped.
    reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SecureText SecureText::zeroed(size_t length) {
  SecureText result;
  // length + 1 would wrap to 0 for SIZE_MAX, so that length gives an absent value.
  if (length == static_cast<size_t>(-1)) return result;
  // calloc zero-fills, so the contents and the trailing NUL are in place without a separate write.
  auto* buffer = static_cast<char*>(std::calloc(length + 1, 1));
  if (buffer == nullptr) return result;
  result.data_ = buffer;
  result.size_ = length;
  result.capacity_ = length + 1;
  return result;
}

SecureText SecureText::fromBytes(const void* bytes, size_t length) {
  // A null pointer with length 0 still gives a present, empty value: a one-byte buffer holding
  // only the NUL.
  if (bytes == nullptr && length != 0) return {};
  SecureText result = zeroed(length);
  if (result && length != 0) std::memcpy(result.data_, bytes, length);
  return result;
}

SecureText SecureText::fromText(const char* text) {
  if (text == nullptr) return {};
  return fromBytes(text, std::strlen(text));
}

void SecureText::truncate(size_t length) noexcept {
  if (data_ == nullptr || length >= size_) return;
  // Wiping from length also writes the new terminator at data_[length]. Example: size 10 cut to 4
  // zeroes bytes 4 to 9. capacity_ is left as it is, so reset still wipes the whole allocation.
  explicit_bzero(data_ + length, size_ - length);
  size_ = length;
}

void SecureText::reset() noexcept {
  if (data_ != nullptr) {
    explicit_bzero(data_, capacity_);
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

char* SecureText::release() noexcept {
  size_ = 0;
  capacity_ = 0;
  return std::exchange(data_, nullptr);
}
