/*
 * Collects body chunks in memory that is wiped when released. Growth copies the body into a fresh
 * zeroed buffer. Any failure wipes what was held and latches failed_, so every later append
 * returns false.
 */
#include "Penwright/BodyBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr size_t kFirstCapacity = 1024;

}  // namespace

bool BodyBuffer::append(const char* bytes, size_t length) {
  if (failed_) return false;
  if (length == 0) return true;
  if (bytes == nullptr || length > kLimit - used_) {
    overLimit_ = bytes != nullptr;
    failed_ = true;
    clear();
    return false;
  }
  size_t needed = used_ + length;
  if (needed > buffer_.size()) {
    // Grown by doubling into fresh memory; the old copy is wiped as it goes.
    size_t capacity = std::max(needed, std::min(kLimit, std::max(kFirstCapacity, buffer_.size() * 2)));
    SecureText grown = SecureText::zeroed(capacity);
    if (!grown) {
      failed_ = true;
      clear();
      return false;
    }
    if (used_ > 0) std::memcpy(grown.data(), buffer_.data(), used_);
    buffer_ = std::move(grown);
  }
  std::memcpy(buffer_.data() + used_, bytes, length);
  used_ = needed;
  return true;
}

void BodyBuffer::clear() noexcept {
  buffer_.reset();
  used_ = 0;
}
