// Text that holds a secret (PIN, password, decoded data, key files): its whole
// buffer is overwritten before it is released. Fill it in place through
// value() after reserving the final size, so no reallocation leaves a copy.
#pragma once

#include <openssl/crypto.h>

#include <string>

namespace kestrel {

class SecretText {
 public:
  SecretText() = default;
  ~SecretText() { wipe(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  std::string& value() { return value_; }
  const std::string& value() const { return value_; }

  // Overwrites every byte of the buffer (inline or allocated) and empties it.
  void wipe() {
    OPENSSL_cleanse(value_.data(), value_.capacity());
    value_.clear();
  }

 private:
  std::string value_;
};

}  // namespace kestrel
