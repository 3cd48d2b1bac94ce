// Which tokens are in which readers right now, and waiting for a token to be
// removed and inserted again (DetectToken, DetectReplug). The providers'
// slot list is renewed only while no key is out, so these look at the
// PKCS#11 slots through a context of their own, read afresh on every look.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrelComponent/ErrorState.h"

namespace kestrel {

struct SlotState {
  std::string reader;  // slot description, trailing blanks cut
  std::string token;   // label of the initialised token in it; empty when none
};

// A PKCS#11 context (p11-kit's proxy, through libp11) of its own for looking
// at the slots. Its sessions and its finalisation do not touch the providers'
// context: p11-kit keeps each loader's sessions apart.
class TokenSlots {
 public:
  TokenSlots();
  ~TokenSlots();
  TokenSlots(const TokenSlots&) = delete;
  TokenSlots& operator=(const TokenSlots&) = delete;

  // Every slot now; nullopt when the slots cannot be read (p11-kit missing,
  // or a slot changed while it was read).
  std::optional<std::vector<SlotState>> read();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The token a replug wait is about: name empty = any token; readers not empty
// = only in a slot whose description contains one of them (ignoring case).
struct TokenWanted {
  std::string name;
  std::vector<std::string> readers;
};

bool readerWanted(const std::string& reader, const TokenWanted& wanted);
bool tokenPresent(const std::vector<SlotState>& slots, const TokenWanted& wanted);

// Removal followed by insertion, from looks that may fail (nullopt). A token
// absent at the first look counts as removed already.
class ReplugWatch {
 public:
  void observe(std::optional<bool> present);
  bool replugged() const { return replugged_; }
  // The last successful look; nullopt before one.
  std::optional<bool> present() const { return present_; }

 private:
  bool sawAbsent_ = false;
  bool replugged_ = false;
  std::optional<bool> present_;
};

inline constexpr std::chrono::seconds kLongestReplugWait{60};
inline constexpr std::chrono::milliseconds kReplugLookInterval{250};

// Looks (look(): present or not, nullopt when the look failed) until a
// replug is seen or window is over; window zero or less looks once. kOk on a
// replug; otherwise kProviderNotFound when the token is absent at the end,
// kCancelled when it is present (or no look succeeded).
Status waitForReplug(const std::function<std::optional<bool>()>& look, std::chrono::milliseconds window,
                     std::chrono::milliseconds interval = kReplugLookInterval);

// iReplugTime (seconds) as a window: capped at kLongestReplugWait.
std::chrono::milliseconds replugWindow(long seconds);

}  // namespace kestrel
