/*
 * Keeps the shared values in a fixed table of kValueSlotCount slots behind one mutex, each value
 * encrypted by aesEncryptWithPrefix and decrypted with the key and IV the store keeps itself.
 * startPenwrightValueStore must run first: it clears every slot and installs the random key,
 * without which a store leaves the slot's value absent. storePenwrightValue reuses the slot with
 * the same channel or takes a free one, evicting expired slots when none is free.
 * readPenwrightValue checks the caller's origin against the slot's domain list and then the expiry
 * before decrypting, and restarts the lifetime on each successful read.
 */
#include "PenwrightSession/PenwrightValue.h"

#include <strings.h>

#include <array>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "PenwrightUtil/AES.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/SessionId.h"
#include "PenwrightUtil/checkURL.h"

namespace {

constexpr const char* kUnit = "PenwrightValue";

struct ValueSlot {
  std::optional<std::string> channel;  // none marks a free slot
  std::string domainList;
  int32_t lifetime = 0;    // minutes; 0 = no expiry
  int64_t expiryTime = 0;  // seconds since 1970; 0 when lifetime is 0
  SecureText value;        // cipher bytes
};

// One process-wide instance, reached through store(), whose members are touched only with lock
// held; key and ivBuffer are the same bytes handed to setValueStoreKey, so readPenwrightValue can
// decrypt what aesEncryptWithPrefix encrypted.
struct ValueStore {
  std::mutex lock;
  std::array<ValueSlot, kValueSlotCount> slots;
  unsigned char key[32] = {};
  unsigned char ivBuffer[32] = {};  // the first 16 bytes are the IV
  ValueClock clock = nullptr;
};

ValueStore& store() {
  static ValueStore instance;
  return instance;
}

int64_t systemNow() { return static_cast<int64_t>(std::time(nullptr)); }

// A clock set through setPenwrightValueClock replaces time(nullptr), so tests can move expiry
// without waiting.
int64_t now(const ValueStore& s) { return s.clock != nullptr ? s.clock() : systemNow(); }

// Keeps only the low 32 bits for the 32-bit number logging; for example 0x100000005 is logged as
// 5.
int32_t lower32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF)); }

// Leaves the slot free (no channel) and zero-timed; shrink_to_fit gives back the domain list's
// storage rather than only emptying it.
void clearSlot(ValueSlot& slot) {
  slot.channel.reset();
  slot.domainList.clear();
  slot.domainList.shrink_to_fit();
  slot.lifetime = 0;
  slot.expiryTime = 0;
  slot.value.reset();
}

// Letter case is ignored, so "Key" finds "KEY"; since storePenwrightValue always looks here before
// taking a free slot, at most one slot matches a channel.
int findChannel(const ValueStore& s, const char* channel) {
  for (int i = 0; i < kValueSlotCount; ++i) {
    if (s.slots[i].channel && ::strcasecmp(s.slots[i].channel->c_str(), channel) == 0) return i;
  }
  return -1;
}

}  // namespace

bool startPenwrightValueStore() {
  ValueStore& s = store();
  std::lock_guard guard(s.lock);
  for (ValueSlot& slot : s.slots) clearSlot(slot);
  // The IV is drawn only when the key draw succeeded, because && stops at the first false.
  bool drawn = fillRandom(s.key, sizeof s.key) && fillRandom(s.ivBuffer, sizeof s.ivBuffer);
  if (drawn) {
    setValueStoreKey(s.key, s.ivBuffer);
  } else {
    // Never encrypt under a half-drawn or zero key.
    explicit_bzero(s.key, sizeof s.key);
    explicit_bzero(s.ivBuffer, sizeof s.ivBuffer);
    clearValueStoreKey();
  }
  return drawn;
}

int32_t storePenwrightValue(const char* channel, const char* domainList, int32_t lifetimeMinutes,
                            const char* value) {
  if (channel == nullptr) {
    logNullParameter("channel", kUnit, __LINE__);
    return kValueMissingArgument;
  }
  if (domainList == nullptr) {
    logNullParameter("domain_list", kUnit, __LINE__);
    return kValueMissingArgument;
  }
  if (value == nullptr) {
    logNullParameter("value", kUnit, __LINE__);
    return kValueMissingArgument;
  }
  // A negative lifetime is refused with the same code as a missing argument.
  if (lifetimeMinutes < 0) return kValueMissingArgument;

  ValueStore& s = store();
  try {
    std::lock_guard guard(s.lock);
    int index = findChannel(s, channel);
    if (index < 0) {
      // The lowest-numbered free slot is taken.
      for (int i = 0; i < kValueSlotCount && index < 0; ++i) {
        if (!s.slots[i].channel) index = i;
      }
    }
    if (index < 0) {
      // Full: make room from expired values; lifetime-0 values count as expired here.
      int64_t current = now(s);
      // Every expired slot is cleared, not just one, and the last one cleared is reused; a
      // lifetime-0 slot has expiryTime 0, below any current time, so it is evicted here although
      // reads never let it expire.
      for (int i = 0; i < kValueSlotCount; ++i) {
        if (s.slots[i].expiryTime < current) {
          clearSlot(s.slots[i]);
          index = i;
        }
      }
      if (index < 0) {
        logWarning("PenwrightValue: ", "Full");
        return kValueStoreFull;
      }
    }
    ValueSlot& slot = s.slots[index];
    // An existing slot keeps the channel spelling it was first stored under; only a new slot takes
    // the caller's spelling.
    if (!slot.channel) slot.channel = std::string(channel);
    slot.domainList = domainList;
    slot.lifetime = lifetimeMinutes;
    // For example 5 minutes stored at time 1000 gives an expiry of 1300.
    slot.expiryTime = lifetimeMinutes == 0 ? 0 : now(s) + static_cast<int64_t>(lifetimeMinutes) * 60;
    slot.value = aesEncryptWithPrefix(value);
    if (!slot.value) logMemoryFail(kUnit, __LINE__);
    return kValueStored;
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
    return kValueStoreFull;
  }
}

SecureText readPenwrightValue(const char* channel, const char* origin) {
  SecureText empty = SecureText::fromView("");
  if (channel == nullptr) {
    logNullParameter("channel", kUnit, __LINE__);
    return empty;
  }
  if (origin == nullptr) {
    logNullParameter("domain", kUnit, __LINE__);
    return empty;
  }
  ValueStore& s = store();
  try {
    std::lock_guard guard(s.lock);
    int index = findChannel(s, channel);
    if (index < 0) {
      logWarning("PenwrightValue no current channel", channel);
      return empty;
    }
    ValueSlot& slot = s.slots[index];
    // The whole set / check / clear sequence runs under the check list's own lock.
    if (!checkOriginAgainstList(slot.domainList.c_str(), origin)) {
      logWarning("PenwrightValue url check fail", origin);
      return empty;
    }
    if (slot.expiryTime == 0) {
      logNormal("PenwrightValue: ", "No expired time");
    } else {
      int64_t current = now(s);
      logNormalNumber("PenwrightValue current_time: ", lower32(current));
      // A read in exactly the expiry second still succeeds; only a later one fails.
      if (current > slot.expiryTime) {
        logWarning("PenwrightValue: ", "Timeout");
        logWarningNumber("PenwrightValue expired_time: ", lower32(slot.expiryTime));
        return empty;
      }
      // Sliding lifetime: a read at 1200 of a 5-minute value moves its expiry from 1300 to 1500.
      slot.expiryTime = current + static_cast<int64_t>(slot.lifetime) * 60;
      logNormalNumber("PenwrightValue update expired_time: ", lower32(slot.expiryTime));
    }
    // Uses the store's own key and the first 16 bytes of ivBuffer, the same bytes setValueStoreKey
    // installed for encryption.
    SecureText plain = aesDecrypt(slot.value.bytes(), slot.value.size(), s.key, s.ivBuffer);
    if (!plain) logMemoryFail(kUnit, __LINE__);
    return plain;
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
    // An absent text, unlike the empty text returned above, marks a memory failure.
    return SecureText();
  }
}

void clearPenwrightValueSlot(int index) {
  // Indexes outside the table are ignored.
  if (index < 0 || index >= kValueSlotCount) return;
  ValueStore& s = store();
  std::lock_guard guard(s.lock);
  clearSlot(s.slots[index]);
}

void setPenwrightValueClock(ValueClock clock) {
  ValueStore& s = store();
  std::lock_guard guard(s.lock);
  s.clock = clock;
}
