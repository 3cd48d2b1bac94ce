// Serialises the component's work with keys across the whole process.
//
// PKCS#11 login state belongs to the process, not to a context: every context
// reaches the tokens through the one p11-kit proxy. A PIN check in one session
// (log out, log in with the PIN given) would otherwise log out another
// session's key between its login and its signature. Component calls hold this
// lock for their whole length. It is a per-user file lock, so it also holds
// between two copies of the library loaded under different file names.
#pragma once

#include <memory>

namespace platform {
class NamedLock;
}

namespace kestrel {

class TokenUseLock {
 public:
  // Waits for the lock (two minutes at most: a PIN pad may be waiting for its
  // user); when it cannot be had the call goes on without it.
  TokenUseLock();
  ~TokenUseLock();
  TokenUseLock(const TokenUseLock&) = delete;
  TokenUseLock& operator=(const TokenUseLock&) = delete;

  bool held() const { return lock_ != nullptr; }

 private:
  std::unique_ptr<platform::NamedLock> lock_;
};

}  // namespace kestrel
