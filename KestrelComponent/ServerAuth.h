// The page's proof that it talks to its own server: the component hands out a
// random challenge, the server signs it (CMS), and the answer is checked
// against the trust anchors and the server name Init set. A challenge is good
// for one answer only.
#pragma once

#include <string>
#include <string_view>

#include "KestrelComponent/ErrorState.h"

namespace kestrel {

inline constexpr size_t kChallengeBytes = 32;

class ServerAuth {
 public:
  // The subject text the server's certificate must contain (empty: any
  // trusted signer). Drops an outstanding challenge.
  void init(std::string serverName);
  // A new challenge (Base64 of random bytes), replacing any earlier one.
  // Throws ComponentFailure when the random generator fails.
  std::string newChallenge();
  // Checks a CMS SignedData over the challenge text and consumes the
  // challenge whatever the outcome. kNoSignContext without one.
  Status verify(std::string_view response);

 private:
  std::string serverName_;
  std::string challenge_;
};

}  // namespace kestrel
