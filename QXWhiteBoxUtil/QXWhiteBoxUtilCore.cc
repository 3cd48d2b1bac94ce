// Key derivation of the key routine: SHA-512 over the table values, row by row
// (each value as two bytes, high byte first), then the seed (four bytes, high
// byte first); the first 32 bytes of the digest are the AES key, given out as
// 64 lower-case hexadecimal digits.
//
// The guard thread spans exactly one computation: it starts before the digest
// and ends when the digest is done, and QXWhiteBoxResultFinal joins it. It makes
// no timing or debugger checks; the key's protection here is the setting-file
// rule and the private modes of the files, not obscurity in this routine.
#include "QXWhiteBoxUtil/QXWhiteBoxUtil.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <string.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "PenwrightUtil/Log.h"
#include "platform/random.h"

namespace {

constexpr const char* kUnit = "QXWhiteBoxUtilCore";
constexpr int kMaxRows = 256;
constexpr size_t kKeyBytes = 32;

struct Guard {
  std::mutex lock;              // serialises computations and guard thread hand-over
  std::mutex stateLock;
  std::condition_variable done;
  bool computing = false;
  std::thread thread;
};

// Never destroyed: a still-joinable std::thread destroyed at exit would end the
// process, and callers may forget the final call.
Guard& guard() {
  static Guard* instance = new Guard;
  return *instance;
}

void setComputing(Guard& g, bool computing) {
  {
    std::lock_guard<std::mutex> state(g.stateLock);
    g.computing = computing;
  }
  g.done.notify_all();
}

void joinGuard(Guard& g) {
  if (g.thread.joinable()) g.thread.join();
}

bool digestTable(uint16_t** rows, int rowCount, uint32_t seed, unsigned char* digest) {
  gnutls_hash_hd_t hash;
  if (gnutls_hash_init(&hash, GNUTLS_DIG_SHA512) < 0) return false;
  unsigned char row[2 * kMaxRows];
  for (int r = 0; r < rowCount; ++r) {
    for (int c = 0; c < rowCount; ++c) {
      row[2 * c] = static_cast<unsigned char>(rows[r][c] >> 8);
      row[2 * c + 1] = static_cast<unsigned char>(rows[r][c] & 0xFF);
    }
    gnutls_hash(hash, row, 2 * static_cast<size_t>(rowCount));
  }
  explicit_bzero(row, sizeof(row));
  const unsigned char seedBytes[4] = {static_cast<unsigned char>(seed >> 24), static_cast<unsigned char>(seed >> 16),
                                      static_cast<unsigned char>(seed >> 8), static_cast<unsigned char>(seed)};
  gnutls_hash(hash, seedBytes, sizeof(seedBytes));
  gnutls_hash_deinit(hash, digest);
  return true;
}

char* compute(uint16_t** rows, int rowCount, uint32_t seed) {
  unsigned char digest[64];
  if (!digestTable(rows, rowCount, seed, digest)) {
    explicit_bzero(digest, sizeof(digest));
    return nullptr;
  }
  char* text = static_cast<char*>(std::malloc(2 * kKeyBytes + 1));
  if (text != nullptr) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < kKeyBytes; ++i) {
      text[2 * i] = kDigits[digest[i] >> 4];
      text[2 * i + 1] = kDigits[digest[i] & 0xF];
    }
    text[2 * kKeyBytes] = '\0';
  }
  explicit_bzero(digest, sizeof(digest));
  return text;
}

}  // namespace

extern "C" char* getQXWhiteboxResult(uint16_t** rows, int rowCount, uint32_t seed) {
  if (rows == nullptr || rowCount < 1 || rowCount > kMaxRows) {
    logNullParameter("rows", kUnit, __LINE__);
    return nullptr;
  }
  for (int r = 0; r < rowCount; ++r) {
    if (rows[r] == nullptr) {
      logNullParameter("rows", kUnit, __LINE__);
      return nullptr;
    }
  }
  Guard* g = nullptr;
  try {
    g = &guard();
    std::lock_guard<std::mutex> serial(g->lock);
    joinGuard(*g);  // the previous computation's guard has ended already
    setComputing(*g, true);
    g->thread = std::thread([g] {
      std::unique_lock<std::mutex> state(g->stateLock);
      g->done.wait(state, [g] { return !g->computing; });
    });
    char* text = compute(rows, rowCount, seed);
    setComputing(*g, false);
    if (text == nullptr) logMemoryFail(kUnit, __LINE__);
    return text;
  } catch (const std::exception&) {
    // No memory, or no thread could be started: no guard, so no key.
    if (g != nullptr) setComputing(*g, false);
    logMemoryFail(kUnit, __LINE__);
    return nullptr;
  }
}

extern "C" void QXWhiteBoxResultFinal(char** text) {
  if (text != nullptr && *text != nullptr) {
    size_t length = strlen(*text);
    if (!platform::fillRandomBytes(*text, length)) explicit_bzero(*text, length);
    *text = nullptr;
  }
  try {
    Guard& g = guard();
    std::lock_guard<std::mutex> serial(g.lock);
    joinGuard(g);
  } catch (const std::exception&) {
    // Only a failing mutex or join gets here; the text is wiped already.
  }
}
