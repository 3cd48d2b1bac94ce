// Where a PIN the page did not give comes from: the PIN dialog (PinPrompt.h),
// or a stand-in a test puts in its place, since the dialog needs a desktop.
#pragma once

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/PinPrompt.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

using PinSource = Status (*)(const PinRequest& request, SecretText* pin);

// Replaces the dialog for the whole process; nullptr puts the dialog back.
// For tests only: nothing outside the library can reach it.
void setPinSourceForTesting(PinSource source);

// Asks the user (or the stand-in): kOk with the PIN, or kCancelled.
Status askUserPin(const PinRequest& request, SecretText* pin);

}  // namespace kestrel
