// Runs a clean-up action when a scope ends. The action is kept inside the
// object (no heap memory), so a ScopeExit may be used in a signal handler.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace QX::Core {

class ScopeExit {
 public:
  template <typename F>
  explicit ScopeExit(F action) noexcept {
    static_assert(sizeof(F) <= kCapacity && alignof(F) <= alignof(std::max_align_t),
                  "the action's captures must fit in ScopeExit");
    static_assert(std::is_nothrow_move_constructible_v<F> && std::is_nothrow_invocable_v<F&>,
                  "the action must not throw");
    new (storage_) F(std::move(action));
    run_ = [](void* stored) noexcept { (*static_cast<F*>(stored))(); };
    destroy_ = [](void* stored) noexcept { static_cast<F*>(stored)->~F(); };
  }

  ~ScopeExit() {
    if (active_) run_(storage_);
    destroy_(storage_);
  }

  // The action will not run.
  void dismiss() noexcept { active_ = false; }

  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  static constexpr size_t kCapacity = 64;
  alignas(std::max_align_t) unsigned char storage_[kCapacity];
  void (*run_)(void*) noexcept;
  void (*destroy_)(void*) noexcept;
  bool active_ = true;
};

}  // namespace QX::Core
