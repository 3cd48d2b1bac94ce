/*
 * Hands out one-time random challenges and checks a server's CMS signature over the latest one.
 * init stores the subject text the server must have and drops any challenge. newChallenge replaces
 * the stored challenge with the Base64 of kChallengeBytes fresh random bytes. verify takes the
 * challenge out before checking, so each challenge can be answered once at most.
 */
#include "KestrelComponent/ServerAuth.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/CmsVerify.h"

namespace kestrel {

void ServerAuth::init(std::string serverName) {
  serverName_ = std::move(serverName);
  challenge_.clear();
}

std::string ServerAuth::newChallenge() {
  // Emptied before the random bytes are drawn, so an earlier challenge is not left behind when the
  // generator fails.
  challenge_.clear();
  std::array<unsigned char, kChallengeBytes> bytes{};
  required(RAND_bytes(bytes.data(), static_cast<int>(bytes.size())), "RAND_bytes");
  challenge_ = base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Only the raw bytes are wiped; their Base64 stays in challenge_ until it is used.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return challenge_;
}

Status ServerAuth::verify(std::string_view response) {
  if (challenge_.empty()) return kNoSignContext;
  // Consumed before anything is looked at: one answer per challenge.
  std::string challenge;
  challenge.swap(challenge_);
  VerifyRequest request;
  request.signature = response;
  // What the server signs is the Base64 text the page was given, not the raw random bytes.
  request.data = challenge;
  request.subject = serverName_;
  return cmsVerify(request).status;
}

}  // namespace kestrel
