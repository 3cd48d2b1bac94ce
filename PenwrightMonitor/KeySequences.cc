/*
 * Keeps the registered key sequences with their actions, plus a short history of the latest keys,
 * all under one mutex. record appends each key, and match compares every sequence with the tail of
 * that history.
 */
#include "PenwrightMonitor/KeySequences.h"

#include <algorithm>
#include <cstdio>

#include "PenwrightUtil/Log.h"

namespace monitor {

namespace {

constexpr uint32_t kUp = 0x26, kDown = 0x28, kLeft = 0x25, kRight = 0x27;

}  // namespace

const std::vector<uint32_t>& firstKeySequence() {
  static const std::vector<uint32_t> codes = {'P', 'E', 'N', 'W', 'R', 'I', 'G', 'H', 'T', 'L', 'O', 'G'};
  return codes;
}

const std::vector<uint32_t>& secondKeySequence() {
  static const std::vector<uint32_t> codes = {'D', 'E', 'B', 'U', 'G', '1'};
  return codes;
}

const std::vector<uint32_t>& thirdKeySequence() {
  static const std::vector<uint32_t> codes = {kUp, kUp, kDown, kDown, kLeft, kRight, kLeft, kRight, 'B', 'A'};
  return codes;
}

bool KeySequences::add(const uint32_t* codes, size_t count, std::function<void()> action) {
  if (codes == nullptr) {
    logNullParameter("inputCheatCode", "PenwrightCheatCode", __LINE__);
    return false;
  }
  std::vector<uint32_t> copied;
  // Copying stops at a zero code or after count codes. For example, {'A','B',0,'C'} with count 4
  // registers only A B.
  for (size_t i = 0; i < count && codes[i] != 0; ++i) copied.push_back(codes[i]);
  if (copied.size() > kMaxSequenceLength) {
    logError(" Init cheat code error, input too long", "");
    return false;
  }
  if (copied.empty()) return false;  // would match every key
  std::lock_guard<std::mutex> guard(lock_);
  sequences_.push_back({std::move(copied), std::move(action)});
  return true;
}

void KeySequences::record(uint32_t virtualKey) {
  char hex[16];
  // For example, key 0x41 is logged as "41".
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(virtualKey));
  logNormal("User pressed: ", hex);
  std::lock_guard<std::mutex> guard(lock_);
  history_.push_back(virtualKey);
  while (history_.size() > kKeyHistoryLength) history_.pop_front();
}

bool KeySequences::press(uint32_t virtualKey) {
  record(virtualKey);
  return match();
}

bool KeySequences::match() {
  std::function<void()> matched;
  bool found = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Sequence& sequence : sequences_) {
      const size_t n = sequence.codes.size();
      if (history_.size() < n) continue;
      // Compares the sequence with the last n keys. With n = 6 and a history ending in D E B U G
      // 1, the comparison starts six keys from the end.
      if (std::equal(sequence.codes.begin(), sequence.codes.end(), history_.end() - static_cast<ptrdiff_t>(n))) {
        // Clearing the history keeps the keys of one match from counting toward another.
        history_.clear();
        // The action is copied so it can run after the lock is released. The first match in
        // registration order wins.
        matched = sequence.action;
        found = true;
        break;
      }
    }
  }
  // The action switches debug mode, which closes the About box: run it unlocked.
  if (matched) matched();
  return found;
}

size_t KeySequences::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sequences_.size();
}

std::vector<uint32_t> KeySequences::history() const {
  std::lock_guard<std::mutex> guard(lock_);
  return {history_.begin(), history_.end()};
}

}  // namespace monitor
