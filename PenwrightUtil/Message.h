// The signed control message the suite's programs steer one another with:
// the record, its one-line JSON text, its digest and the receiver's check.
//
// Text form (values inserted verbatim, no newline, sent with its zero byte):
//   {"From":"%s", "To":"%s", "Instruction":"%s", "Message":"%s", "TimeValue":"%s", "HashValue":"%s"}
// HashValue is SHA-512, 128 upper-case hex digits, over From, To, the
// TimeValue text, the 71-byte salt (MessageSalt.h), Instruction and Message,
// concatenated with nothing between them. TimeValue is computeTimeValue in
// "%llx" form; a receiver accepts a message dated at its own time value or one
// or two units earlier.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Character counts of the four TimeValue pieces (positions 0-2, 3-6, 7-10, 11-15).
inline constexpr size_t kTimeValuePieceLengths[4] = {3, 4, 4, 5};
// Longest TimeValue text the pieces hold; a longer received one is refused.
inline constexpr size_t kTimeValueMaxLength = 16;

// One control message. A field that was not given (or not received) is
// missing (nullopt); nothing reads a missing field.
struct PenwrightMessage {
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> instruction;
  std::optional<std::string> message;
  // The TimeValue text cut into the four pieces; a piece beyond the end of
  // the text is empty, so joining them gives the text back. Missing when the
  // text was absent, or longer than kTimeValueMaxLength when received.
  std::optional<std::array<std::string, 4>> timeValue;
  std::optional<std::string> hashValue;
};

using MessagePtr = std::unique_ptr<PenwrightMessage>;

// A message dated now with Message "" and its digest; null when from or to is
// null, or memory runs out. A null instruction stays missing.
MessagePtr createMessage(const char* kcstrInputFrom, const char* kcstrInputTo, const char* kcstrInputInstruction);

// The one-line JSON text; nullopt when the message, From, To, Message or
// HashValue is missing. A missing Instruction is written as "".
std::optional<std::string> messageToText(const PenwrightMessage* message);

// The record read from a received text (keys looked up with extractJsonField);
// null for a null text. Absent keys leave their fields missing; a TimeValue
// longer than kTimeValueMaxLength characters is not kept (so the message
// cannot verify).
MessagePtr parseMessage(const char* text);

// The 128-character digest of the message's own fields (a missing field
// counts as empty); nullopt for a null message or when memory runs out.
std::optional<std::string> messageHash(const PenwrightMessage* message);

// True when every field is present, the message is no more than two units
// older than now and not newer, and HashValue equals the digest exactly.
// Logs the replay warnings and "PenwrightMessage verify state: ".
bool verifyMessage(const PenwrightMessage* message);

// Releases the record and its fields.
void freeMessage(MessagePtr message);

// The TimeValue text cut at the fixed piece positions (texts of up to 16
// characters; characters beyond the 16th are dropped).
std::array<std::string, 4> cutTimeValue(const std::string& text);

// The clock that dates and checks messages: computeTimeValue unless a test
// installs its own (nullptr puts the real clock back).
using MessageClock = uint64_t (*)();
void setMessageClock(MessageClock clock);
