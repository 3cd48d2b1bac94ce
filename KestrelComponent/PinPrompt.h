// Asking the user for a PIN or password that a call needs and was not given:
// the desktop's standard PIN dialog (pinentry), shown from its own process so
// the service stays windowless. Without a display the answer is kCancelled.
#pragma once

#include <string>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

struct PinRequest {
  std::string title;        // window title
  std::string description;  // what the PIN is for, e.g. the token or certificate name
  std::string prompt;       // label beside the entry field
};

// kOk with the PIN the user typed; kCancelled when the user cancelled, the
// dialog timed out or could not be shown.
Status askPin(const PinRequest& request, SecretText* pin);

}  // namespace kestrel
