/*
 * Makes session identifiers from platform::fillRandomBytes. newSessionId draws 8 random bytes,
 * maps each to one of 36 characters, appends "_SID" and wipes the bytes afterwards.
 */
#include "PenwrightUtil/SessionId.h"

#include <cstring>

#include "PenwrightUtil/Log.h"
#include "platform/random.h"

bool fillRandom(void* buf, size_t length) {
  // With a null buffer the call succeeds only when zero bytes were asked for.
  if (buf == nullptr) return length == 0;
  if (platform::fillRandomBytes(buf, length)) return true;
  logToolMemoryFail(__LINE__);
  return false;
}

std::string newSessionId() {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  unsigned char bytes[8];
  if (!fillRandom(bytes, sizeof bytes)) {
    // Without a generator the identifier is all zeros rather than half-filled.
    std::memset(bytes, 0, sizeof bytes);
  }
  std::string id;
  id.reserve(12);
  // Each byte picks a character by byte % 36. Example: byte 200 gives 200 - 180 = 20, which is
  // 'K'.
  for (unsigned char byte : bytes) id.push_back(kAlphabet[byte % 36]);
  id += "_SID";
  explicit_bzero(bytes, sizeof bytes);
  return id;
}
