// The trust anchors a signer's chain must end at: the system's default
// OpenSSL locations plus every *.crt / *.pem in the suite's trust anchor
// folder (where root certificates are imported). Under PENWRIGHT_ROOT only
// that folder counts, so tests decide what is trusted.
#pragma once

#include <cstdint>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/OpenSslHandles.h"

namespace kestrel {

// A new store with the anchors loaded. Files that do not parse are skipped.
StorePtr loadTrustAnchors();

// The signer's chain, built with the certificates that came with the
// signature (carried may be null), against the trust anchors at time (Unix
// seconds; 0 = now), any certificate purpose: kCertExpired when a certificate
// of it was not valid then, kUntrustedSigner otherwise; the X509 verify error
// is the reference.
Status checkSignerChain(X509* signer, STACK_OF(X509) * carried, int64_t time);

// True when certificate has every key usage bit of wanted (a certificate
// without the extension has all).
bool hasKeyUsage(X509* certificate, int32_t wanted);

}  // namespace kestrel
