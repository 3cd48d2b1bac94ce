/*
 * Reads which PKCS#11 slots hold which initialised tokens through a libp11 context loaded on first
 * use, and turns repeated reads into a wait for a token to be removed and inserted again.
 * TokenSlots::read enumerates the slots afresh on each call and copies reader and label strings
 * before releasing the list, so no libp11 memory outlives the call. tokenPresent filters those
 * states by TokenWanted, ReplugWatch folds a series of looks into a replug flag, and waitForReplug
 * polls a look supplied by the caller on a steady clock until the flag is set or the window ends.
 */
#include "KestrelComponent/TokenPresence.h"

#include <libp11.h>
#include <openssl/err.h>

#include <algorithm>
#include <thread>

#include "KestrelComponent/Identity.h"
#include "KestrelComponent/NameMatch.h"

namespace kestrel {
namespace {

// As the providers load it (TokenProviders.cc): the proxy, never a module
// directly, so this context's finalisation leaves other users alone.
constexpr const char* kProxyModules[] = {"/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so", "p11-kit-proxy.so"};

// PKCS#11 labels and descriptions are space-padded fixed fields: "Card   " gives "Card"; null
// gives an empty string.
std::string trimmed(const char* text) {
  std::string out = text ? text : "";
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return out;
}

}  // namespace

struct TokenSlots::Impl {
  PKCS11_CTX* ctx = nullptr;
  bool loaded = false;

  ~Impl() {
    if (ctx) {
      if (loaded) PKCS11_CTX_unload(ctx);
      PKCS11_CTX_free(ctx);
    }
    ERR_clear_error();
  }

  // Modules are tried in order and the first to load wins; after a failure loaded stays false, so
  // the next read() tries again with the same context.
  bool load() {
    if (loaded) return true;
    if (!ctx) ctx = PKCS11_CTX_new();
    if (!ctx) return false;
    for (const char* module : kProxyModules) {
      if (PKCS11_CTX_load(ctx, module) == 0) {
        loaded = true;
        break;
      }
    }
    // libp11 failures are not left on the thread's OpenSSL error queue for later callers to find.
    ERR_clear_error();
    return loaded;
  }
};

TokenSlots::TokenSlots() : impl_(std::make_unique<Impl>()) {}
TokenSlots::~TokenSlots() = default;

std::optional<std::vector<SlotState>> TokenSlots::read() {
  if (!impl_->load()) return std::nullopt;
  PKCS11_SLOT* slots = nullptr;
  unsigned int count = 0;
  // Enumerating anew asks the module for the slots and their tokens now;
  // releasing closes only this context's sessions (it opened none).
  if (PKCS11_enumerate_slots(impl_->ctx, &slots, &count) != 0) {
    ERR_clear_error();
    return std::nullopt;
  }
  std::vector<SlotState> states;
  for (unsigned int i = 0; i < count; ++i) {
    SlotState state;
    state.reader = trimmed(slots[i].description);
    // An empty or uninitialised slot leaves token empty, which tokenPresent treats as no token.
    if (slots[i].token && slots[i].token->initialized) state.token = trimmed(slots[i].token->label);
    states.push_back(std::move(state));
  }
  PKCS11_release_all_slots(impl_->ctx, slots, count);
  ERR_clear_error();
  return states;
}

bool readerWanted(const std::string& reader, const TokenWanted& wanted) {
  // An empty readers list accepts every reader.
  return wanted.readers.empty() ||
         std::any_of(wanted.readers.begin(), wanted.readers.end(),
                     [&](const std::string& name) { return containsIgnoringCase(reader, name); });
}

bool tokenPresent(const std::vector<SlotState>& slots, const TokenWanted& wanted) {
  // For wanted {name "", readers {"usb"}}, a slot "USB Reader 0" holding "Card" matches: any
  // token, and the description contains "usb" ignoring case.
  return std::any_of(slots.begin(), slots.end(), [&](const SlotState& slot) {
    return !slot.token.empty() && (wanted.name.empty() || equalsIgnoringCase(slot.token, wanted.name)) &&
           readerWanted(slot.reader, wanted);
  });
}

// A failed look changes nothing: looks false, nullopt, true set sawAbsent_ at the first and
// replugged_ at the third; true, false, true replug likewise.
void ReplugWatch::observe(std::optional<bool> present) {
  if (!present) return;
  present_ = present;
  if (!*present)
    sawAbsent_ = true;
  else if (sawAbsent_)
    replugged_ = true;
}

Status waitForReplug(const std::function<std::optional<bool>()>& look, std::chrono::milliseconds window,
                     std::chrono::milliseconds interval) {
  using Clock = std::chrono::steady_clock;
  // A negative window is clamped to zero, so the deadline is now and the loop looks once before
  // stopping; window 1000 ms at 250 ms intervals looks about five times.
  const Clock::time_point deadline = Clock::now() + std::max(window, std::chrono::milliseconds(0));
  ReplugWatch watch;
  for (;;) {
    watch.observe(look());
    if (watch.replugged()) return {};
    Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    // The last sleep is cut to the time left, so the final look falls at the deadline rather than
    // after it.
    std::this_thread::sleep_for(std::min<Clock::duration>(interval, deadline - now));
  }
  return watch.present() == std::optional<bool>(false) ? Status(kProviderNotFound) : Status(kCancelled);
}

std::chrono::milliseconds replugWindow(long seconds) {
  // 5 gives 5000 ms, 120 is capped at 60000 ms, and zero or less gives 0, a single look.
  if (seconds <= 0) return std::chrono::milliseconds(0);
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(seconds), kLongestReplugWait);
}

}  // namespace kestrel
