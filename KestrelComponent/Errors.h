// The component's error codes. A method that fails for a reason the page
// caused (or can fix) still returns S_OK; its number output (or GetErrorCode
// afterwards) carries one of these. 0 is success. The values are part of the
// component's documented interface (README.md): never renumber.
#pragma once

#include <cstdint>

namespace kestrel {

enum ErrorCode : int32_t {
  kOk = 0,
  kInvalidParameter = 5001,   // missing or malformed argument, unknown encoding or flag
  kCertNotFound = 5002,       // no certificate matches the selection
  kWrongPin = 5003,           // wrong PIN or PKCS#12 password
  kPinLocked = 5004,          // token PIN blocked
  kSignFailed = 5005,         // the key refused to sign
  kBadSignature = 5006,       // signature does not match the data
  kUntrustedSigner = 5007,    // signer's chain does not end at a trust anchor
  kCertExpired = 5008,        // signer certificate not valid at the time asked
  kBadFormat = 5009,          // signature, certificate or request cannot be decoded
  kNoPendingRequest = 5010,   // no waiting key matches the issued certificate
  kProviderNotFound = 5011,   // provider or token name unknown
  kFileError = 5012,          // file missing, unreadable, not a regular file, too large
  kNoReaders = 5013,          // no card reader, or the smart card service is absent
  kSubjectMismatch = 5014,    // signer does not match the subject asked for
  kNotSupported = 5015,       // algorithm or operation not available
  kNoSignContext = 5016,      // an update call without an earlier signature
  kKeyUsageMismatch = 5017,   // signer certificate lacks the requested key usage
  kAlreadyExists = 5018,      // the identity is already in the store
  kCancelled = 5019,          // the user cancelled a dialog, or no dialog could be shown
};

}  // namespace kestrel
