// Asking the user for a PIN or password that a call needs and was not given:
// the desktop's standard PIN dialog (pinentry), shown from its own process so
// the service stays windowless. Without a display the answer is kCancelled.
//
// The program is /usr/bin/pinentry-gtk-2, or the absolute path in the
// service's environment variable KESTREL_PINENTRY (a test or an
// administrator may name another pinentry; pages cannot set it). It is driven
// over a socket with the Assuan commands of pinentry, in a session of its own
// so it never reaches a terminal: with no display (DISPLAY unset or not
// opening) nothing is started, and a pinentry that reports a terminal flavor
// (":curses") is refused.
#pragma once

#include <string>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

struct PinRequest {
  std::string title;        // window title
  std::string description;  // what the PIN is for, e.g. the token or certificate name
  std::string prompt;       // label beside the entry field
  int timeoutSeconds = 120; // the dialog closes itself (cancelled) after this long
};

// kOk with the PIN the user typed; kCancelled when the user cancelled, the
// dialog timed out or could not be shown, or the program answered nonsense.
Status askPin(const PinRequest& request, SecretText* pin);

}  // namespace kestrel
