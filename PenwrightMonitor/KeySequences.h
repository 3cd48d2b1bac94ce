// The hidden key sequences: while the About box is open, typing one of the
// registered sequences runs its action (switching debug mode). Only the last
// keys count, so keys typed before a sequence do not spoil it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace monitor {

// Longest sequence and the number of keys remembered.
inline constexpr size_t kMaxSequenceLength = 63;
inline constexpr size_t kKeyHistoryLength = 16;

// The three sequences of this build (12, 6 and 10 virtual-key codes).
const std::vector<uint32_t>& firstKeySequence();   // P E N W R I G H T L O G
const std::vector<uint32_t>& secondKeySequence();  // D E B U G 1
const std::vector<uint32_t>& thirdKeySequence();   // Up Up Down Down Left Right Left Right B A

class KeySequences {
 public:
  // Copies codes up to the first zero or count. More than 63 codes: the error
  // " Init cheat code error, input too long" and nothing is registered; a null
  // list: the null-parameter warning naming inputCheatCode. True when registered.
  bool add(const uint32_t* codes, size_t count, std::function<void()> action);

  // A key went down: logged as "User pressed: " in upper-case hex and added to
  // the history (at most 16).
  void record(uint32_t virtualKey);
  // After the key was released: the sequences in registration order are
  // compared with the last keys; a full match clears the history and runs its
  // action. True when one matched.
  bool match();
  // record and match at once.
  bool press(uint32_t virtualKey);

  size_t size() const;
  std::vector<uint32_t> history() const;

 private:
  struct Sequence {
    std::vector<uint32_t> codes;
    std::function<void()> action;
  };
  mutable std::mutex lock_;
  std::vector<Sequence> sequences_;
  std::deque<uint32_t> history_;
};

}  // namespace monitor
