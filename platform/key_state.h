// Keyboard state by virtual-key code (the stand-in for GetAsyncKeyState):
// the codes the suite uses (letters 0x41-0x5A, digits 0x30-0x39, F1-F12
// 0x70-0x7B, Print 0x2A, Print Screen 0x2C, arrows, Enter, Escape, Space,
// Shift, Control, Alt, ...) are mapped to the display's keys.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class KeyboardState {
 public:
  virtual ~KeyboardState() = default;
  // True while the key is down, and also once after a press that was
  // released before this call (a quick tap is not lost between two polls).
  // Codes without a key on this desktop are never down.
  virtual bool isDown(uint32_t virtualKey) = 0;
};

// The keyboard of $DISPLAY; nullptr when there is no display.
std::unique_ptr<KeyboardState> openKeyboardState();

}  // namespace platform
