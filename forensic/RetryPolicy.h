// Retry of an action that may fail for a moment: Linear<Retries, DelaySeconds>
// tries once and then at most Retries more times, DelaySeconds apart. Only
// async-signal-safe calls, so it may run in a signal handler.
#pragma once

#include <errno.h>
#include <time.h>

namespace QX::Core::Pattern {

// What the caller reports when the last retry failed.
inline constexpr char kRetryTimeout[] = "Retry timeout";

namespace Detail {

template <int Retries, int DelaySeconds>
class DelayPolicy {
 public:
  static constexpr int kRetries = Retries;
  static constexpr int kDelaySeconds = DelaySeconds;

 protected:
  static void pause() noexcept {
    timespec left = {DelaySeconds, 0};
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
  }
};

}  // namespace Detail

template <int Retries, int DelaySeconds>
class Linear : public Detail::DelayPolicy<Retries, DelaySeconds> {
 public:
  // True as soon as action() gives true; false when the last retry failed too.
  template <typename F>
  static bool run(F&& action) noexcept {
    for (int attempt = 0;; ++attempt) {
      if (action()) return true;
      if (attempt >= Retries) return false;
      Linear::pause();
    }
  }
};

}  // namespace QX::Core::Pattern
