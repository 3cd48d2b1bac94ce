/*
 * Builds, serialises, parses, signs and verifies the suite's control messages. createMessage dates
 * a record with clockNow, cuts the time text into its four pieces and signs it with messageHash.
 * messageToText and parseMessage turn records into the JSON line and back. verifyMessage checks
 * that every field is present, then freshness against the same clock, then recomputes the digest
 * and compares it. The one piece of shared state is the atomic clock pointer that setMessageClock
 * replaces, so a test clock governs both dating and checking.
 */
#include "PenwrightUtil/Message.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "PenwrightUtil/Digest.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/MessageSalt.h"
#include "PenwrightUtil/SecureText.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/TimeValue.h"

namespace {

constexpr const char* kUnit = "Message";
// A message dated this many units before the receiver's clock is still fresh.
constexpr uint64_t kReplayWindow = 2;

// Null means the real clock, computeTimeValue. It is atomic so a test can swap it while receiver
// threads read it.
std::atomic<MessageClock> messageClock{nullptr};

uint64_t clockNow() {
  MessageClock clock = messageClock.load();
  return clock != nullptr ? clock() : computeTimeValue();
}

std::string hexText(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// With a test clock the number is formatted here in "%llx" form; otherwise makeTimeValue supplies
// the text.
std::string timeValueNow() { return messageClock.load() != nullptr ? hexText(clockNow()) : makeTimeValue(); }

std::string joinPieces(const std::array<std::string, 4>& pieces) {
  return pieces[0] + pieces[1] + pieces[2] + pieces[3];
}

const std::string& orEmpty(const std::optional<std::string>& field) {
  static const std::string kEmpty;
  return field ? *field : kEmpty;
}

// The 16-character field read back as the four hex numbers side by side
// (12, 16, 16 and 20 bits). Arithmetic is unsigned, so a signed piece from a
// forged text only gives a nonsense time, never undefined behaviour.
uint64_t messageTime(const std::string& timeValue) {
  std::optional<std::string> field = rightAlign16(timeValue.c_str());
  // A field rightAlign16 cannot give yields time 0.
  if (!field) return 0;
  // The pieces carry 12, 16, 16 and 20 bits, so the shifts stack them into 64 bits. For example,
  // "00012345678abcde" gives 0<<52 + 0x1234<<36 + 0x5678<<20 + 0xabcde = 0x12345678abcde, the same
  // as reading the whole text as hex.
  static constexpr unsigned kShifts[4] = {52, 36, 20, 0};
  uint64_t value = 0;
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    std::string piece = field->substr(at, kTimeValuePieceLengths[i]);
    at += kTimeValuePieceLengths[i];
    // The detour through int64_t keeps parseHex's signed result as its bit pattern before the
    // unsigned shift.
    uint64_t number = static_cast<uint64_t>(static_cast<int64_t>(parseHex(piece.c_str())));
    value += number << kShifts[i];
  }
  return value;
}

bool allFieldsPresent(const PenwrightMessage& message) {
  return message.from && message.to && message.instruction && message.message && message.timeValue && message.hashValue;
}

}  // namespace

std::array<std::string, 4> cutTimeValue(const std::string& text) {
  std::array<std::string, 4> pieces;
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // A piece is taken only while the text lasts, and substr clamps a short last piece. For
    // example, "1a2b3c" gives "1a2", "b3c", "", "", which join back to the text.
    if (at < text.size()) pieces[i] = text.substr(at, kTimeValuePieceLengths[i]);
    at += kTimeValuePieceLengths[i];
  }
  return pieces;
}

void setMessageClock(MessageClock clock) { messageClock.store(clock); }

MessagePtr createMessage(const char* kcstrInputFrom, const char* kcstrInputTo, const char* kcstrInputInstruction) {
  if (kcstrInputFrom == nullptr) {
    logNullParameter("kcstrInputFrom", kUnit, __LINE__);
    return nullptr;
  }
  if (kcstrInputTo == nullptr) {
    logNullParameter("kcstrInputTo", kUnit, __LINE__);
    return nullptr;
  }
  try {
    auto message = std::make_unique<PenwrightMessage>();
    message->from = kcstrInputFrom;
    message->to = kcstrInputTo;
    if (kcstrInputInstruction != nullptr) message->instruction = kcstrInputInstruction;
    // Message is set to "" so that messageToText, which needs Message present, accepts a created
    // record.
    message->message = "";
    message->timeValue = cutTimeValue(timeValueNow());
    // The digest is taken last, over the fields just set. Without it the record is dropped and the
    // unique_ptr frees it.
    message->hashValue = messageHash(message.get());
    if (!message->hashValue) return nullptr;
    return message;
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
    return nullptr;
  }
}

std::optional<std::string> messageToText(const PenwrightMessage* message) {
  if (message == nullptr || !message->from || !message->to || !message->message || !message->hashValue) {
    return std::nullopt;
  }
  try {
    // A missing TimeValue is written as an empty value.
    std::string timeValue = message->timeValue ? joinPieces(*message->timeValue) : std::string();
    std::string text = "{\"From\":\"" + *message->from + "\", \"To\":\"" + *message->to + "\", \"Instruction\":\"" +
                       orEmpty(message->instruction) + "\", \"Message\":\"" + *message->message +
                       "\", \"TimeValue\":\"" + timeValue + "\", \"HashValue\":\"" + *message->hashValue + "\"}";
    return text;
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
    return std::nullopt;
  }
}

MessagePtr parseMessage(const char* text) {
  if (text == nullptr) return nullptr;
  try {
    auto message = std::make_unique<PenwrightMessage>();
    message->from = extractJsonField(text, "From");
    message->to = extractJsonField(text, "To");
    message->instruction = extractJsonField(text, "Instruction");
    message->message = extractJsonField(text, "Message");
    // The receive buffer holds 16 characters and the terminator (20 bytes);
    // a longer value cannot come from the suite and is not kept at all.
    std::optional<std::string> timeValue = extractJsonField(text, "TimeValue");
    // An over-long value leaves timeValue missing, so verifyMessage's presence check refuses the
    // message.
    if (timeValue && timeValue->size() <= kTimeValueMaxLength) message->timeValue = cutTimeValue(*timeValue);
    message->hashValue = extractJsonField(text, "HashValue");
    return message;
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
    return nullptr;
  }
}

std::optional<std::string> messageHash(const PenwrightMessage* message) {
  if (message == nullptr) return std::nullopt;
  try {
    std::string timeValue = message->timeValue ? joinPieces(*message->timeValue) : std::string();
    SecureText salt = messageSalt();
    // An empty salt buffer is reported as a memory failure.
    if (!salt) {
      logMemoryFail(kUnit, __LINE__);
      return std::nullopt;
    }
    // The salt goes between TimeValue and Instruction, so the fields are split into the parts
    // before it and the parts after it. Missing fields count as empty.
    const std::string* parts[] = {&orEmpty(message->from), &orEmpty(message->to), &timeValue};
    const std::string* after[] = {&orEmpty(message->instruction), &orEmpty(message->message)};
    size_t length = salt.size();
    for (const std::string* part : parts) length += part->size();
    for (const std::string* part : after) length += part->size();
    // The joined text holds the salt, so it lives in a wiped buffer.
    SecureText joined = SecureText::zeroed(length);
    if (!joined) {
      logMemoryFail(kUnit, __LINE__);
      return std::nullopt;
    }
    char* out = joined.data();
    auto append = [&out](const char* bytes, size_t size) {
      std::memcpy(out, bytes, size);
      out += size;
    };
    for (const std::string* part : parts) append(part->data(), part->size());
    append(salt.data(), salt.size());
    for (const std::string* part : after) append(part->data(), part->size());
    return sha512Hex(joined.c_str());
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
    return std::nullopt;
  }
}

bool verifyMessage(const PenwrightMessage* message) {
  if (message == nullptr) return false;
  // The time is read before the field checks, so all later comparisons use one instant.
  uint64_t now = clockNow();
  if (!allFieldsPresent(*message)) {
    logWarning("PenwrightMessage verify state: ", "Fail");
    return false;
  }
  try {
    uint64_t dated = messageTime(joinPieces(*message->timeValue));
    // The subtraction is unsigned. With now 100, dated 98 gives 2 and passes. Dated 101 wraps to a
    // huge number and is refused like a stale one.
    if (now - dated > kReplayWindow) {
      logWarning("PenwrightMessage now time value: ", hexText(now).c_str());
      logWarning("PenwrightMessage message time value: ", hexText(dated).c_str());
      logWarning("PenwrightMessage verify fail: ", "Replay attack");
      return false;
    }
    std::optional<std::string> digest = messageHash(message);
    // A digest that cannot be computed counts as a failed check.
    bool authentic = digest && *digest == *message->hashValue;
    if (authentic) {
      logNormal("PenwrightMessage verify state: ", "Success");
    } else {
      logWarning("PenwrightMessage verify state: ", "Fail");
    }
    return authentic;
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
    return false;
  }
}

// Taking the pointer by value consumes the caller's ownership; reset frees the record here.
void freeMessage(MessagePtr message) { message.reset(); }
