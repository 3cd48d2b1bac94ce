// The control message against a fixed clock: text form, digest, the check a
// receiver runs, and the salt setting.
#include "PenwrightUtil/Message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PenwrightUtil/Digest.h"
#include "PenwrightUtil/MessageSalt.h"
#include "PenwrightUtil/TimeValue.h"
#include "test_sandbox.h"

namespace fs = std::filesystem;

namespace {

// The sending moment on the fixed clock. Its lower-case hex, "14ad8f3c", is the TimeValue text the
// tests expect. The logged values 14ad8f3f and 14ad8f3b are this value plus 3 and minus 1.
constexpr uint64_t kSent = 0x14ad8f3c;
// Read by fixedClock on every call. Tests change it between createMessage and verifyMessage to
// choose the receive time, and SetUp resets it so one test's clock never reaches the next.
uint64_t clockValue = kSent;
// Handed to setMessageClock so that creating and checking a message both see the time the test
// set.
uint64_t fixedClock() { return clockValue; }

// Sender, receiver and instruction used throughout. The literal expected text in
// TextFormIsOneLineInTheFixedKeyOrder spells out the same strings, so they must change together.
constexpr const char* kMonitor = "ORBIXKESTRELPenwrightMonitor.exe";
constexpr const char* kMain = "ORBIXKESTRELPenwrightMain.exe";
constexpr const char* kStop = "PenwrightInstruction_Stop";

// 71 bytes from 0x81 up, as hex: a salt that differs from the built-in one.
std::string testSaltBytes() {
  std::string salt;
  // Bytes 0x81 to 0xC7. None is zero and each has its high bit set, so the salt is binary and no
  // byte stops a C-string copy early.
  for (int i = 0; i < 71; ++i) salt.push_back(static_cast<char>(0x81 + i));
  return salt;
}
// Two lower-case digits per byte, high nibble first. The 71 salt bytes become 142 characters, the
// length the malformed environment cases are measured against.
std::string hexOf(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    // The byte is unsigned, so the shift yields 0 to 15 and always indexes inside kHex.
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

// Each test gets a sandbox log tagged MessageTest, the fixed clock and no salt environment
// setting. A salt file, where one applies, comes from the sandbox.
class MessageTest : public ::testing::Test {
 protected:
  MessageTest() : box_({.tag = "message", .logName = "message"}) {}
  void SetUp() override {
    // An ASSERT in SetUp stops the test before its body runs, so no test runs without its log.
    ASSERT_TRUE(box_.startLog("MessageTest"));
    clockValue = kSent;
    // The clock is reset before it is installed, so the first message of every test is dated
    // kSent.
    setMessageClock(fixedClock);
    ::unsetenv("PENWRIGHT_MESSAGE_SALT");
  }
  void TearDown() override {
    // Passing nullptr takes the fixed clock away again, so suites that run later see the real one.
    setMessageClock(nullptr);
    ::unsetenv("PENWRIGHT_MESSAGE_SALT");
  }
  // Searches the whole log written so far. A line from an earlier step of the same test also
  // matches.
  bool logged(const std::string& text) const { return box_.logText().find(text) != std::string::npos; }

  // The digest as the format defines it, over the given salt.
  static std::string expectedHash(const std::string& from, const std::string& to, const std::string& timeValue,
                                  const std::string& salt, const std::string& instruction, const std::string& message) {
    // Field order inside the digest is from, to, timeValue, salt, instruction, message, which
    // differs from the key order of the text form. The input goes through c_str, so hashing stops
    // at the first zero byte. The salts used here contain none.
    return *sha512Hex((from + to + timeValue + salt + instruction + message).c_str());
  }

  penwright_test::TestSandbox box_;
};

TEST_F(MessageTest, TextFormIsOneLineInTheFixedKeyOrder) {
  ::setenv("PENWRIGHT_MESSAGE_SALT", hexOf(testSaltBytes()).c_str(), 1);
  // The environment salt is set before creation, so the stored digest uses the test salt and can
  // be recomputed here.
  MessagePtr message = createMessage(kMonitor, kMain, kStop);
  ASSERT_TRUE(message);
  std::string hash = expectedHash(kMonitor, kMain, "14ad8f3c", testSaltBytes(), kStop, "");
  // 128 hex characters are 512 bits, the full SHA-512 digest.
  ASSERT_EQ(hash.size(), 128u);
  // Keys always appear in the order From, To, Instruction, Message, TimeValue, HashValue, on one
  // line, separated by ", ". An empty message is still written as "".
  EXPECT_EQ(messageToText(message.get()),
            std::string("{\"From\":\"ORBIXKESTRELPenwrightMonitor.exe\", \"To\":\"ORBIXKESTRELPenwrightMain.exe\", "
                        "\"Instruction\":\"PenwrightInstruction_Stop\", \"Message\":\"\", \"TimeValue\":\"14ad8f3c\", "
                        "\"HashValue\":\"") +
                hash + "\"}");
  // Eight characters split 3, 4, 1, and the fourth piece is empty, as the cut cases below spell
  // out.
  EXPECT_EQ(message->timeValue, (std::array<std::string, 4>{"14a", "d8f3", "c", ""}));
  EXPECT_EQ(message->message, "");
  EXPECT_EQ(messageHash(message.get()), hash);
}

// The cut takes 3, then 4, then 4 characters, and the fourth piece takes the rest. A short value
// fills the early pieces first. For example, "1" gives {"1","","",""}, and the 16 characters of
// "123456789abcdef0" give 123|4567|89ab|cdef0.
TEST_F(MessageTest, TimeValueIsCutAtFixedPositions) {
  struct Case {
    const char* text;
    std::array<std::string, 4> pieces;
  } cases[] = {
      {"", {"", "", "", ""}},
      {"1", {"1", "", "", ""}},
      {"14ad8f3c", {"14a", "d8f3", "c", ""}},
      {"123456789ab", {"123", "4567", "89ab", ""}},
      {"123456789abcdef0", {"123", "4567", "89ab", "cdef0"}},
  };
  // Streaming the input names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(cutTimeValue(c.text), c.pieces) << c.text;
}

TEST_F(MessageTest, ParsedTextVerifiesAndReadsBackEveryField) {
  MessagePtr sent = createMessage(kMonitor, kMain, kStop);
  std::optional<std::string> text = messageToText(sent.get());
  ASSERT_TRUE(text);
  // The receiver rebuilds every field from the text alone, including the four time pieces and the
  // digest.
  MessagePtr received = parseMessage(text->c_str());
  ASSERT_TRUE(received);
  EXPECT_EQ(received->from, kMonitor);
  EXPECT_EQ(received->to, kMain);
  EXPECT_EQ(received->instruction, kStop);
  EXPECT_EQ(received->message, "");
  EXPECT_EQ(received->timeValue, sent->timeValue);
  EXPECT_EQ(received->hashValue, sent->hashValue);
  // A successful check also writes a Normal line to the log, which the next expectation looks for.
  EXPECT_TRUE(verifyMessage(received.get()));
  EXPECT_TRUE(logged("[MessageTest][Normal] PenwrightMessage verify state: Success"));
}

// Received time minus sent time decides; the window is 0 to 2 units.
TEST_F(MessageTest, OnlyMessagesDatedUpToTwoUnitsEarlierAreFresh) {
  struct Case {
    int64_t receivedAfter;
    bool accepted;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {60, false}, {-1, false}};
  MessagePtr message = createMessage(kMonitor, kMain, kStop);
  for (const Case& c : cases) {
    // The same message is checked each time. Only the receiver's clock moves.
    clockValue = kSent + c.receivedAfter;
    EXPECT_EQ(verifyMessage(message.get()), c.accepted) << c.receivedAfter;
  }
  std::string log = box_.logText();
  // A refusal logs both values in hex. For example, the +3 case logs now 14ad8f3f against the
  // message's 14ad8f3c, and the -1 case logs now 14ad8f3b.
  EXPECT_NE(log.find("[MessageTest][Warning] PenwrightMessage now time value: 14ad8f3f\n"), std::string::npos);
  EXPECT_NE(log.find("[MessageTest][Warning] PenwrightMessage message time value: 14ad8f3c\n"), std::string::npos);
  EXPECT_NE(log.find("[MessageTest][Warning] PenwrightMessage now time value: 14ad8f3b\n"), std::string::npos);
  EXPECT_NE(log.find("[MessageTest][Warning] PenwrightMessage verify fail: Replay attack"), std::string::npos);
}

// The two moments are one wall-clock second apart, across a change of month. The refusal shows
// that their time values differ by more than the two units allowed.
TEST_F(MessageTest, MessageFromTheEndOfAMonthIsStaleJustAfterMidnight) {
  platform::LocalTime lastSecond{};
  lastSecond.year = 2024;
  lastSecond.month = 1;
  lastSecond.day = 31;
  lastSecond.hour = 23;
  lastSecond.minute = 59;
  lastSecond.second = 59;
  platform::LocalTime nextMonth = lastSecond;
  nextMonth.month = 2;
  nextMonth.day = 1;
  nextMonth.hour = nextMonth.minute = nextMonth.second = 0;
  // The clock returns the value for the sending moment only while createMessage runs. The next
  // assignment dates the check.
  clockValue = computeTimeValueAt(lastSecond);
  MessagePtr message = createMessage(kMonitor, kMain, kStop);
  clockValue = computeTimeValueAt(nextMonth);
  EXPECT_FALSE(verifyMessage(message.get()));
  EXPECT_TRUE(logged("PenwrightMessage verify fail: Replay attack"));
}

TEST_F(MessageTest, AlteringAnyFieldBreaksTheDigest) {
  MessagePtr original = createMessage(kMonitor, kMain, kStop);
  // The unaltered message must pass first, or each refusal below would prove nothing.
  ASSERT_TRUE(verifyMessage(original.get()));
  std::string hash = *original->hashValue;
  // An upper-case hex letter in the digest is required so that a copy differing only in letter
  // case can be built.
  size_t letter = hash.find_first_of("ABCDEF");
  ASSERT_NE(letter, std::string::npos);
  std::string lowered = hash;
  // Maps 'A'..'F' to 'a'..'f' at the same position. The copy is then the same digest with one
  // letter lowered, which must still be refused, so the comparison is case-sensitive.
  lowered[letter] = static_cast<char>(lowered[letter] - 'A' + 'a');

  struct Case {
    const char* name;
    // A plain function pointer can hold only lambdas that capture nothing. The lowered digest
    // therefore comes in as a parameter instead of being captured.
    void (*alter)(PenwrightMessage&, const std::string&);
  } cases[] = {
      {"from", [](PenwrightMessage& m, const std::string&) { (*m.from)[0] = 'X'; }},
      {"to", [](PenwrightMessage& m, const std::string&) { m.to->back() = 'X'; }},
      {"instruction", [](PenwrightMessage& m, const std::string&) { *m.instruction = "PenwrightInstruction_Suicide"; }},
      {"message", [](PenwrightMessage& m, const std::string&) { *m.message = "x"; }},
      // One unit earlier: still fresh, so only the digest can refuse it.
      {"time value", [](PenwrightMessage& m, const std::string&) { (*m.timeValue)[2] = "b"; }},
      {"hash digit",
       [](PenwrightMessage& m, const std::string&) { (*m.hashValue)[0] = (*m.hashValue)[0] == '0' ? '1' : '0'; }},
      {"hash letter case", [](PenwrightMessage& m, const std::string& l) { *m.hashValue = l; }},
  };
  for (const Case& c : cases) {
    // Each case alters its own copy, so the cases never pile up on one message.
    PenwrightMessage altered = *original;
    c.alter(altered, lowered);
    // Only log lines written after this offset belong to this case.
    size_t before = box_.logText().size();
    EXPECT_FALSE(verifyMessage(&altered)) << c.name;
    std::string lines = box_.logText().substr(before);
    EXPECT_NE(lines.find("[MessageTest][Warning] PenwrightMessage verify state: Fail"), std::string::npos) << c.name;
    // The freshness warning must be absent, which shows that the digest check caused the refusal.
    EXPECT_EQ(lines.find("Replay attack"), std::string::npos) << c.name;
  }
}

TEST_F(MessageTest, TextLackingAFieldIsRefusedWithoutReadingIt) {
  const char* keys[] = {"From", "To", "Instruction", "Message", "TimeValue", "HashValue"};
  MessagePtr message = createMessage(kMonitor, kMain, kStop);
  std::string text = *messageToText(message.get());
  for (const char* key : keys) {
    // Renaming the key makes it absent while the text stays valid JSON.
    std::string renamed = text;
    // The key is searched with its quotes, so "To" cannot match inside another key or a value.
    size_t at = renamed.find(std::string("\"") + key + "\"");
    ASSERT_NE(at, std::string::npos);
    // Inserting after the opening quote turns, for example, "From" into "xFrom".
    renamed.insert(at + 1, "x");
    MessagePtr received = parseMessage(renamed.c_str());
    // Parsing still succeeds on valid JSON with a key missing. Only verification refuses the
    // message.
    ASSERT_TRUE(received) << key;
    EXPECT_FALSE(verifyMessage(received.get())) << key;
  }
  // These inputs are empty, unfinished, not JSON, the wrong value type or not an object.
  // parseMessage may return nothing for them, so verifyMessage must also accept a null pointer.
  for (const char* broken : {"", "{", "not json", "{\"From\":1}", "[1,2,3]"}) {
    MessagePtr received = parseMessage(broken);
    EXPECT_FALSE(verifyMessage(received.get())) << broken;
  }
  // Every entry point accepts null and reports failure instead of reading through it.
  EXPECT_FALSE(parseMessage(nullptr));
  EXPECT_FALSE(verifyMessage(nullptr));
  EXPECT_FALSE(messageToText(nullptr));
  EXPECT_FALSE(messageHash(nullptr));
}

// Sixteen characters are the most the pieces hold; a longer value is refused
// even when its digest is right, and never overruns the receive buffer.
TEST_F(MessageTest, TimeValueLongerThanSixteenCharactersIsRefused) {
  // Written in hex, this value is exactly sixteen characters, the longest time value the pieces
  // hold.
  clockValue = 0x123456789abcdef0;
  MessagePtr sixteen = createMessage(kMonitor, kMain, kStop);
  ASSERT_EQ(sixteen->timeValue, (std::array<std::string, 4>{"123", "4567", "89ab", "cdef0"}));
  MessagePtr parsed = parseMessage(messageToText(sixteen.get())->c_str());
  EXPECT_TRUE(verifyMessage(parsed.get()));

  // The salt in force, with no environment setting, so the digests built below are correct and
  // only the length can cause a refusal.
  std::string salt(messageSalt().view());
  // The values are 17, 25 and 4016 characters long. Each ends in the same sixteen digits, so
  // leading zeros alone push them over the limit.
  for (std::string timeValue : {std::string("0123456789abcdef0"), std::string("000000000123456789abcdef0"),
                                std::string(4000, '0') + "123456789abcdef0"}) {
    std::string hash = expectedHash(kMonitor, kMain, timeValue, salt, kStop, "");
    std::string text = std::string("{\"From\":\"") + kMonitor + "\", \"To\":\"" + kMain + "\", \"Instruction\":\"" +
                       kStop + "\", \"Message\":\"\", \"TimeValue\":\"" + timeValue + "\", \"HashValue\":\"" + hash +
                       "\"}";
    MessagePtr received = parseMessage(text.c_str());
    ASSERT_TRUE(received);
    // An over-long value is dropped while parsing: the time field stays unset instead of being
    // cut.
    EXPECT_FALSE(received->timeValue) << timeValue.size();
    EXPECT_FALSE(verifyMessage(received.get())) << timeValue.size();
  }
}

TEST_F(MessageTest, MissingSenderOrReceiverMakesNoMessage) {
  // With no sender or receiver, no message is made at all, and each missing parameter logs a
  // warning naming it.
  EXPECT_FALSE(createMessage(nullptr, kMain, kStop));
  EXPECT_FALSE(createMessage(kMonitor, nullptr, kStop));
  EXPECT_TRUE(logged("[MessageTest][Warning] Parameter kcstrInputFrom is null at Message "));
  EXPECT_TRUE(logged("[MessageTest][Warning] Parameter kcstrInputTo is null at Message "));
  // A missing instruction stays missing, is written empty, and cannot verify.
  MessagePtr message = createMessage(kMonitor, kMain, nullptr);
  ASSERT_TRUE(message);
  EXPECT_FALSE(message->instruction);
  // The unset instruction is written as an empty string. The text form never leaves a key out.
  EXPECT_NE(messageToText(message.get())->find("\"Instruction\":\"\""), std::string::npos);
  EXPECT_FALSE(verifyMessage(message.get()));
}

TEST_F(MessageTest, BuiltInSaltIsSeventyOneNonZeroBinaryBytes) {
  SecureText salt = messageSalt();
  // The built-in salt has kMessageSaltLength bytes, which the test name gives as seventy-one.
  ASSERT_EQ(salt.size(), kMessageSaltLength);
  // These record whether any byte is at or above 0x80 and whether any is below 0x20. Both must be
  // true for the salt to count as binary.
  bool high = false, control = false;
  for (unsigned char byte : salt.view()) {
    // A zero byte would end the salt early wherever it is used as a C string.
    EXPECT_NE(byte, 0);
    high |= byte >= 0x80;
    control |= byte < 0x20;
  }
  EXPECT_TRUE(high);
  EXPECT_TRUE(control);
}

class MessageSaltTest : public MessageTest {
 protected:
  // The location inside the sandbox that messageSalt reads the file setting from.
  std::string saltFile() const { return box_.path("run/PenwrightMessageSalt"); }
  void writeSaltFile(const std::string& bytes, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    penwright_test::writeFileText(saltFile(), bytes);
    // Permissions are replaced, not added to. By default only the owner may read and write, and
    // the group-writable case passes its own set.
    fs::permissions(saltFile(), perms, fs::perm_options::replace);
  }
  // The bytes are copied out while the SecureText temporary still exists.
  std::string builtIn() const { return std::string(SecureText(messageSalt()).view()); }
};

TEST_F(MessageSaltTest, FileSettingReplacesTheBuiltInSalt) {
  // Captured before any setting exists, so it holds the built-in salt.
  std::string builtInSalt = builtIn();
  MessagePtr before = createMessage(kMonitor, kMain, kStop);
  writeSaltFile(testSaltBytes());
  // The file takes effect on the next messageSalt call without any restart, so the salt is looked
  // up each time.
  EXPECT_EQ(std::string(messageSalt().view()), testSaltBytes());
  MessagePtr after = createMessage(kMonitor, kMain, kStop);
  EXPECT_EQ(after->hashValue, expectedHash(kMonitor, kMain, "14ad8f3c", testSaltBytes(), kStop, ""));
  EXPECT_NE(after->hashValue, before->hashValue);
  // A message signed with the other salt no longer verifies.
  EXPECT_FALSE(verifyMessage(before.get()));
  EXPECT_TRUE(verifyMessage(after.get()));
  // Confirms that the two salts really differ, so the earlier inequality of the digests means
  // something.
  EXPECT_NE(builtInSalt, testSaltBytes());
}

TEST_F(MessageSaltTest, EnvironmentSettingComesBeforeTheFile) {
  // A well-formed file with 71 bytes of 0x7f, so only precedence, not a bad file, explains why it
  // loses.
  writeSaltFile(std::string(71, '\x7f'));
  ::setenv("PENWRIGHT_MESSAGE_SALT", hexOf(testSaltBytes()).c_str(), 1);
  EXPECT_EQ(std::string(messageSalt().view()), testSaltBytes());
  // Upper-case digits read the same.
  std::string upper = hexOf(testSaltBytes());
  // The cast to unsigned char keeps toupper defined for every char value.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ::setenv("PENWRIGHT_MESSAGE_SALT", upper.c_str(), 1);
  EXPECT_EQ(std::string(messageSalt().view()), testSaltBytes());
}

TEST_F(MessageSaltTest, MalformedSettingsAreIgnoredWithAWarning) {
  std::string builtInSalt = builtIn();
  // The length is still 71, but byte 10 is zero, which the salt rules refuse.
  std::string withZero = testSaltBytes();
  withZero[10] = '\0';
  struct Case {
    const char* name;
    std::optional<std::string> environment;
    std::optional<std::string> file;
    // By default the file is owner read and write only, and a warning is expected.
    fs::perms perms = fs::perms::owner_read | fs::perms::owner_write;
    bool warned = true;
  } cases[] = {
      {"env too short", hexOf(testSaltBytes()).substr(2), std::nullopt},
      {"env too long", hexOf(testSaltBytes()) + "00", std::nullopt},
      {"env not hex", std::string(142, 'g'), std::nullopt},
      {"env zero byte", hexOf(withZero), std::nullopt},
      {"file too short", std::nullopt, testSaltBytes().substr(1)},
      {"file too long", std::nullopt, testSaltBytes() + "x"},
      {"file zero byte", std::nullopt, withZero},
      // An untrusted file counts as absent: no warning, the built-in salt.
      {"file group-writable", std::nullopt, testSaltBytes(),
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write, false},
  };
  for (const Case& c : cases) {
    ::unsetenv("PENWRIGHT_MESSAGE_SALT");
    fs::remove(saltFile());
    if (c.environment) ::setenv("PENWRIGHT_MESSAGE_SALT", c.environment->c_str(), 1);
    if (c.file) writeSaltFile(*c.file, c.perms);
    size_t before = box_.logText().size();
    // Every malformed or untrusted setting falls back to the built-in salt.
    EXPECT_EQ(std::string(messageSalt().view()), builtInSalt) << c.name;
    std::string lines = box_.logText().substr(before);
    // The warning must appear exactly when the case expects it. The group-writable file must
    // produce none.
    EXPECT_EQ(lines.find("[MessageTest][Warning] Message salt setting ignored: ") != std::string::npos, c.warned)
        << c.name;
    // The setting's content never reaches the log.
    if (c.environment) {
      // The rejected text must not appear in the lines logged for this case.
      EXPECT_EQ(lines.find(*c.environment), std::string::npos) << c.name;
    }
  }
}

}  // namespace
