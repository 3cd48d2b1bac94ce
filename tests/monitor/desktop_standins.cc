// The desktop of a machine without a display, for the headless Monitor that
// the program tests run: weak, so the real implementations win wherever they
// are linked.
#include <memory>
#include <string>

#include "platform/desktop_shell.h"
#include "platform/key_state.h"
#include "platform/screen_capture.h"

namespace platform {

__attribute__((weak)) std::unique_ptr<DesktopShell> openDesktopShell() { return nullptr; }
__attribute__((weak)) std::unique_ptr<KeyboardState> openKeyboardState() { return nullptr; }
__attribute__((weak)) bool captureScreenPng(const std::string&) { return false; }

}  // namespace platform
