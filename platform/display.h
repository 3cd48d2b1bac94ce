// Whether a graphical display is there for a dialog: a program that needs one
// and finds none may fall back to the terminal or hang, so callers ask first.
#pragma once

namespace platform {

// True when DISPLAY is set and an X connection to it opens (it is closed again).
bool displayAvailable();

}  // namespace platform
