// Verification of a CMS SignedData: the signature over the content, the
// signer's chain up to a trust anchor at the time asked, and what the page
// requires of the signer (subject, key usage). Checks run in that order and
// the first failure decides the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"

namespace kestrel {

// Flags bits of CAPIVerify.
inline constexpr int32_t kVerifyDataBase64 = 0x10;      // bData is Base64 of the content bytes
inline constexpr int32_t kVerifySignatureOnly = 0x100;  // no chain or validity check

struct VerifyRequest {
  std::string_view signature;  // Base64 DER or PEM
  std::string_view data;       // UTF-8 text of bData
  std::string_view subject;    // signer subject must contain it (ignoring case) when not empty
  int32_t flags = 0;
  int32_t keyUsage = 0;        // X.509 key usage bits the signer must have
  int64_t time = 0;            // Unix seconds for the validity check; 0 = now
};

struct VerifyOutcome {
  Status status;
  int32_t signatureCode = kOk;  // the signature check alone: 0, kBadSignature, kBadFormat, ...
  X509Ptr signer;               // kept when the signature matched
  std::string signerInfo;       // see signerInfoText
};

VerifyOutcome cmsVerify(const VerifyRequest& request);

}  // namespace kestrel
