// The trust anchors a signer's chain must end at: the system's default
// OpenSSL locations plus every *.crt / *.pem in the suite's trust anchor
// folder (where root certificates are imported). Under PENWRIGHT_ROOT only
// that folder counts, so tests decide what is trusted.
#pragma once

#include "KestrelComponent/OpenSslHandles.h"

namespace kestrel {

// A new store with the anchors loaded. Files that do not parse are skipped.
StorePtr loadTrustAnchors();

}  // namespace kestrel
