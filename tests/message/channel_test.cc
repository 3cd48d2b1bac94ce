// The message channel between two real processes: this test sends, the
// message_receiver program receives. Every case runs in its own sandbox, so
// windows (sockets) and lock-mode mutexes never meet another test's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PenwrightUtil/Message.h"
#include "PenwrightUtil/MessageChannel.h"
#include "PenwrightUtil/ProgramControl.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/TimeValue.h"
#include "PenwrightUtil/UserMutex.h"
#include "platform/message_window.h"
#include "platform/process.h"
#include "test_sandbox.h"

namespace fs = std::filesystem;

namespace {

// Receivers listen on this name, and lock-mode mutex names begin with it. kSender goes in as the
// message's from field, as the null-argument test shows.
constexpr const char* kChannel = "ORBIXKESTRELPenwrightMain.exe";
constexpr const char* kSender = "ORBIXKESTRELPenwrightMonitor.exe";
// Exit code of message_receiver after a stop or final handler raised the exit flag and its main
// loop ended.
constexpr int kOrderlyEnd = 3;
// Upper bound on every poll of the log or a marker; it only matters when a test fails.
constexpr auto kGenerous = std::chrono::seconds(30);

class ChannelTest : public ::testing::Test {
 protected:
  // The receivers write to the same log as this process, whose lines carry the prefix ChannelTest
  // after startLog. Every check reads that shared text.
  ChannelTest() : box_({.tag = "channel", .logName = "channel"}) {}
  void SetUp() override { ASSERT_TRUE(box_.startLog("ChannelTest")); }
  void TearDown() override {
    // Restores the real clock in case a test left a skewed one in place.
    setMessageClock(nullptr);
    // Polls with a zero wait, then kills and reaps any receiver still running, so no process
    // outlives its test.
    for (pid_t pid : receivers_) {
      if (platform::waitProcess(pid, 0) == platform::kStillActive) {
        platform::killProcess(pid);
        platform::waitProcess(pid, platform::kInfinite);
      }
    }
    if (HasFailure()) std::cerr << "--- log ---\n" << box_.logText();
  }

  std::string log() const { return box_.logText(); }

  // Polls every 10 ms until text occurs at least count times. A count above one lets a caller wait
  // for a new copy of a line that is already present.
  bool waitForLog(const std::string& text, size_t count = 1) const {
    auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (countOf(log(), text) < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  static size_t countOf(const std::string& haystack, const std::string& needle) {
    size_t count = 0;
    // Restarting one byte after each hit also counts overlapping copies: "aa" in "aaa" counts 2.
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
    return count;
  }

  // Starts a receiver whose lines carry [prefix] and waits until both of its
  // threads run (the start-up line comes after the window is made).
  pid_t startReceiver(const std::string& prefix, std::vector<std::string> options = {},
                      const std::string& program = RECEIVER_PATH, const std::string& channel = kChannel) {
    // Program, log prefix and channel come first, then the handler options, in the order
    // message_receiver reads them.
    std::vector<std::string> argv = {program, prefix, channel};
    argv.insert(argv.end(), options.begin(), options.end());
    pid_t pid = platform::startProcess(argv);
    EXPECT_GT(pid, 0);
    // Only a real pid is kept, so TearDown never waits on a failed start.
    if (pid > 0) receivers_.push_back(pid);
    // The receiver writes this line only after startMessageReceivers succeeded, so a send made
    // after this point finds the window.
    EXPECT_TRUE(waitForLog(line(prefix, "Normal", "[Receiver] running"))) << prefix;
    return pid;
  }

  static std::string line(const std::string& prefix, const char* level, const std::string& text) {
    // For example, line("R", "Normal", "x") gives "[R][Normal] x", the part of a log line after
    // its head.
    return "[" + prefix + "][" + level + "] " + text;
  }

  static std::optional<int> waitExit(pid_t pid) {
    // A bounded wait: a receiver still running yields nullopt, so a comparison with an exit code
    // fails instead of hanging.
    int code = platform::waitProcess(pid, 60000);
    if (code == platform::kStillActive) return std::nullopt;
    return code;
  }

  // Window mode alone: the signed text with its zero byte, synchronously.
  static bool sendByWindow(const char* instruction, const std::string& to = kChannel) {
    MessagePtr message = createMessage(kSender, to.c_str(), instruction);
    std::optional<std::string> text = messageToText(message.get());
    // A message that cannot be turned into text counts as a failed send.
    if (!text) return false;
    return platform::sendCopyData(to, *text + '\0');
  }

  // Lock mode alone: holds "<channel><instruction>" until the receiver has
  // logged what shows it saw the signal.
  bool signalByLock(const char* instruction, const std::string& seen, const std::string& channel = kChannel) {
    std::u16string name = utf8ToUtf16(channel + instruction);
    // Waits up to 1000 for the mutex, so a name already held elsewhere makes the signal fail.
    UserMutex held = lockUserMutex(name.c_str(), 1000);
    if (!held) return false;
    bool saw = waitForLog(seen);
    // The mutex is unlocked whether or not the line came, so a failed wait never leaves it held.
    unlockUserMutex(std::move(held));
    return saw;
  }

  // Each wanted line must appear after the end of the one before it. ASSERT_NE only leaves this
  // helper, so the calling test carries on.
  void expectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& wanted : lines) {
      size_t found = text.find(wanted, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << wanted;
      at = found + wanted.size();
    }
  }

  penwright_test::TestSandbox box_;
  std::vector<pid_t> receivers_;
};

// The expectInOrder right after the send does not wait, so it passes only if the receiver had
// finished the handler by the time the send returned.
TEST_F(ChannelTest, StopByWindowModeRunsTheStopFunctionBeforeTheSendReturns) {
  pid_t pid = startReceiver("R", {"stop"});
  EXPECT_NE(log().find(line("R", "Normal", "Windows API IPC message channel: ORBIXKESTRELPenwrightMain.exe")),
            std::string::npos);
  EXPECT_NE(log().find(line("R", "Normal", "IPC mode: Cross platform + Windows API mode")), std::string::npos);
  ASSERT_TRUE(sendByWindow(kInstructionStop));
  // The send is synchronous: the handler has already run.
  expectInOrder(log(), {line("R", "Normal", "PenwrightMessage verify state: Success"),
                        line("R", "Normal", "Receive COPYDATA message: PenwrightInstruction_Stop"),
                        line("R", "Normal", "Receive message: PenwrightInstruction_Stop"),
                        line("R", "Normal", "Execute stop function"), line("R", "Normal", "[Receiver] stop handler")});
  // The stop handler raised the exit flag, so the main loop ended, joined the receivers and
  // returned 3.
  EXPECT_EQ(waitExit(pid), kOrderlyEnd);
  EXPECT_NE(log().find(line("R", "Normal", "[Receiver] ended")), std::string::npos);
}

// No handler options are given, so each window-mode instruction must only be logged and the
// receiver must keep running.
TEST_F(ChannelTest, WindowModeInstructionsWithoutHandlersAreOnlyLogged) {
  pid_t pid = startReceiver("R");
  struct Case {
    const char* instruction;
    std::vector<std::string> lines;
  } cases[] = {
      {kInstructionStart, {"Receive message: PenwrightInstruction_Start", "No start function"}},
      {kInstructionStop, {"Receive message: PenwrightInstruction_Stop", "No stop function"}},
      {kInstructionRestart, {"Receive message: PenwrightInstruction_Restart", "No restart function"}},
      {kInstructionMonitorStart,
       {"Receive UNKNOW instruction: PenwrightInstruction_MonitorStart", "Receive UNKNOW message: \n"}},
      {"PenwrightInstruction_stop", {"Receive UNKNOW instruction: PenwrightInstruction_stop"}},
  };
  for (const Case& c : cases) {
    // Reading only the log past this offset confines the check to the lines that this send
    // produced.
    size_t before = log().size();
    ASSERT_TRUE(sendByWindow(c.instruction)) << c.instruction;
    std::string lines = log().substr(before);
    std::vector<std::string> expected = {
        line("R", "Normal", std::string("Receive COPYDATA message: ") + c.instruction)};
    for (const std::string& text : c.lines) expected.push_back(line("R", "Normal", text));
    expectInOrder(lines, expected);
  }
  EXPECT_EQ(platform::waitProcess(pid, 0), platform::kStillActive);
  EXPECT_EQ(log().find("[Receiver] ended"), std::string::npos);
}

// signalByLock holds the stop mutex until the stop handler has logged, then the order of the
// lock-mode lines is checked.
TEST_F(ChannelTest, StopByLockModeRunsTheStopFunction) {
  pid_t pid = startReceiver("R", {"stop"});
  ASSERT_TRUE(signalByLock(kInstructionStop, line("R", "Normal", "[Receiver] stop handler")));
  expectInOrder(log(), {line("R", "Normal", "IPC Message Lock Mode: Recivie stop message"),
                        line("R", "Normal", "Execute stop function"), line("R", "Normal", "[Receiver] stop handler")});
  EXPECT_EQ(waitExit(pid), kOrderlyEnd);
}

// No handlers are registered, so both lock-mode signals only log and the receiver stays up.
TEST_F(ChannelTest, LockModeStartAndRestartWithoutHandlersAreLogged) {
  pid_t pid = startReceiver("R");
  ASSERT_TRUE(signalByLock(kInstructionStart, line("R", "Normal", "No start function")));
  ASSERT_TRUE(signalByLock(kInstructionRestart, line("R", "Normal", "No restart function")));
  EXPECT_NE(log().find(line("R", "Normal", "IPC Message Lock Mode: Recivie start message")), std::string::npos);
  EXPECT_NE(log().find(line("R", "Normal", "IPC Message Lock Mode: Recivie restart message")), std::string::npos);
  EXPECT_EQ(platform::waitProcess(pid, 0), platform::kStillActive);
}

// byLock picks lock mode over window mode, withFinal adds the final option, lines must appear in
// order, and orderlyEnd says whether "[Receiver] ended" is logged.
struct SuicideCase {
  const char* name;
  bool byLock;
  bool withFinal;
  int exitCode;
  std::vector<std::string> lines;
  bool orderlyEnd;
};

// gtest prints the case by its name rather than its bytes.
void PrintTo(const SuicideCase& c, std::ostream* out) { *out << c.name; }

class SuicideTest : public ChannelTest, public ::testing::WithParamInterface<SuicideCase> {};

TEST_P(SuicideTest, EndsTheReceiver) {
  const SuicideCase& c = GetParam();
  pid_t pid = startReceiver("R", c.withFinal ? std::vector<std::string>{"final"} : std::vector<std::string>{});
  // The mutex is held until the receiver has exited. The table shows that lock-mode Suicide ends
  // with 0 even after running the final handler.
  if (c.byLock) {
    std::u16string name = utf8ToUtf16(std::string(kChannel) + kInstructionSuicide);
    UserMutex held = lockUserMutex(name.c_str(), 1000);
    ASSERT_TRUE(held);
    EXPECT_EQ(waitExit(pid), c.exitCode);
    unlockUserMutex(std::move(held));
  } else {
    // The result is not checked; the exit code and the log alone decide the case.
    sendByWindow(kInstructionSuicide);
    EXPECT_EQ(waitExit(pid), c.exitCode);
  }
  std::vector<std::string> expected;
  for (const std::string& text : c.lines) expected.push_back(line("R", "Normal", text));
  expectInOrder(log(), expected);
  EXPECT_EQ(log().find("[Receiver] ended") != std::string::npos, c.orderlyEnd);
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Modes, SuicideTest,
    ::testing::Values(
        SuicideCase{"window_with_final", false, true, kOrderlyEnd,
                    {"Receive message: PenwrightInstruction_Suicide", "Execute final function",
                     "[Receiver] final handler"},
                    true},
        SuicideCase{"window_without_final", false, false, 0,
                    {"Receive message: PenwrightInstruction_Suicide", "Execute exit"}, false},
        SuicideCase{"lock_with_final", true, true, 0,
                    {"IPC Message Lock Mode: Recivie Suicide message", "IPC Message Lock Mode: Exec final function",
                     "[Receiver] final handler"},
                    false},
        SuicideCase{"lock_without_final", true, false, 0, {"IPC Message Lock Mode: Recivie Suicide message"}, false}),
    [](const ::testing::TestParamInfo<SuicideCase>& info) { return std::string(info.param.name); });

// Once passed to setMessageClock, createMessage stamps its message three time units behind now,
// which the receiver refuses as a replay.
uint64_t threeUnitsAgo() { return computeTimeValue() - 3; }

TEST_F(ChannelTest, ReplayedOrTamperedTextsAreRefused) {
  pid_t pid = startReceiver("R", {"stop"});
  // A copy of a text made three seconds ago.
  setMessageClock(threeUnitsAgo);
  MessagePtr old = createMessage(kSender, kChannel, kInstructionStop);
  // The clock is restored at once, so the tampered and fresh messages below carry the current
  // time.
  setMessageClock(nullptr);
  std::string oldText = *messageToText(old.get());
  // Delivery itself succeeds; the refusal shows only as warnings in the log.
  ASSERT_TRUE(platform::sendCopyData(kChannel, oldText + '\0'));
  expectInOrder(log(), {line("R", "Warning", "PenwrightMessage verify fail: Replay attack"),
                        line("R", "Warning", "Verify PenwrightMessage fail")});

  MessagePtr fresh = createMessage(kSender, kChannel, kInstructionStop);
  std::string tampered = *messageToText(fresh.get());
  size_t at = tampered.find("PenwrightInstruction_Stop");
  // 25 is the length of "PenwrightInstruction_Stop". Changing its last letter after the text was
  // made must fail verification.
  tampered.replace(at, 25, "PenwrightInstruction_Stoq");
  std::vector<std::string> refused = {tampered, "", "{}", "not a message", std::string(100000, '{')};
  for (const std::string& text : refused) {
    size_t before = log().size();
    ASSERT_TRUE(platform::sendCopyData(kChannel, text + '\0')) << text.substr(0, 40);
    EXPECT_NE(log().substr(before).find(line("R", "Warning", "Verify PenwrightMessage fail")), std::string::npos)
        << text.substr(0, 40);
  }
  // Record without any bytes at all.
  ASSERT_TRUE(platform::sendCopyData(kChannel, ""));
  // No refused text reached the stop handler or the COPYDATA line, so verification happens before
  // either.
  EXPECT_EQ(log().find("[Receiver] stop handler"), std::string::npos);
  EXPECT_EQ(log().find("Receive COPYDATA message"), std::string::npos);
  EXPECT_EQ(platform::waitProcess(pid, 0), platform::kStillActive);

  // A valid stop still ends the receiver in order, so the refusals left it working.
  ASSERT_TRUE(sendByWindow(kInstructionStop));
  EXPECT_EQ(waitExit(pid), kOrderlyEnd);
}

// Both receivers use the same channel; only the first can own the window.
TEST_F(ChannelTest, SecondReceiverOnTheChannelGetsNoWindowButStillPollsLocks) {
  pid_t first = startReceiver("A", {"stop", "start"});
  pid_t second = startReceiver("B", {"stop", "start"});
  EXPECT_NE(log().find(line("B", "Warning", "[Catastrophic failure] Start Windows API IPC message receiver: Fail")),
            std::string::npos);
  EXPECT_EQ(log().find(line("A", "Warning", "[Catastrophic failure]")), std::string::npos);
  EXPECT_EQ(log().find(line("B", "Normal", "Start Windows API IPC message receiver: Success")), std::string::npos);

  // Lock mode reaches both.
  std::u16string name = utf8ToUtf16(std::string(kChannel) + kInstructionStart);
  {
    UserMutex held = lockUserMutex(name.c_str(), 1000);
    ASSERT_TRUE(held);
    // One lock held at the channel's start name reaches both receivers, since each polls the
    // lock-mode mutexes.
    EXPECT_TRUE(waitForLog(line("A", "Normal", "[Receiver] start handler")));
    EXPECT_TRUE(waitForLog(line("B", "Normal", "[Receiver] start handler")));
  }
  // Window mode reaches the first only.
  ASSERT_TRUE(sendByWindow(kInstructionStop));
  EXPECT_EQ(waitExit(first), kOrderlyEnd);
  EXPECT_EQ(log().find(line("B", "Normal", "Receive COPYDATA message")), std::string::npos);
  EXPECT_EQ(platform::waitProcess(second, 0), platform::kStillActive);
  ASSERT_TRUE(signalByLock(kInstructionStop, line("B", "Normal", "[Receiver] stop handler")));
  EXPECT_EQ(waitExit(second), kOrderlyEnd);
}

// code is the session-change value posted to the window, line is what the receiver logs for it,
// and flagAfter is the flag value that must follow.
struct SessionCase {
  int code;
  const char* line;
  int flagAfter;  // -1: unchanged
};

TEST_F(ChannelTest, SessionEventsSetTheAwayFlagWhenOneIsRegistered) {
  pid_t pid = startReceiver("R", {"away", "final"});
  const SessionCase cases[] = {
      {7, "Receive windows lock signal", 1},          {8, "Receive windows unlock signal", 0},
      {2, "Receive disconnect signal", 1},            {1, "Receive connect signal", 0},
      {4, "Receive remote disconnect signal", 1},     {3, "Receive remote connect signal", 0},
      {99, "Receive unknow system signal: 99", -1},
  };
  // The flag-line counts are taken before the post, so each case waits for one more line with the
  // expected value, e.g. a new "away flag: 1" after code 7.
  for (const SessionCase& c : cases) {
    size_t flagLines = countOf(log(), "[Receiver] away flag: ");
    // The trailing newline anchors the value, so "1" cannot match a longer number.
    std::string flagLine = line("R", "Normal", "[Receiver] away flag: " + std::to_string(c.flagAfter) + "\n");
    size_t sameFlagLines = countOf(log(), flagLine);
    ASSERT_TRUE(platform::postWindowMessage(kChannel, platform::kWmWtsSessionChange, c.code, 0)) << c.code;
    ASSERT_TRUE(waitForLog(line("R", "Normal", c.line))) << c.code;
    if (c.flagAfter >= 0) {
      ASSERT_TRUE(waitForLog(flagLine, sameFlagLines + 1)) << c.code;
    } else {
      // Give a wrong change the time to show, then check none came.
      ASSERT_TRUE(sendByWindow(kInstructionStart));
      EXPECT_EQ(countOf(log(), "[Receiver] away flag: "), flagLines) << c.code;
    }
  }
  // With a flag registered, every event only toggles it: no handler-missing warning appears and
  // final never runs.
  EXPECT_EQ(log().find("_HANDLER: not set"), std::string::npos);
  EXPECT_EQ(log().find("[Receiver] final handler"), std::string::npos);
  EXPECT_EQ(platform::waitProcess(pid, 0), platform::kStillActive);
}

// Without a flag, unlock (8) only warns, while lock (7) warns and runs the final handler, which
// raises the exit flag, so the exit is orderly.
TEST_F(ChannelTest, WithoutAnAwayFlagUnlockIsLoggedAndLockEndsTheProgram) {
  pid_t pid = startReceiver("R", {"final"});
  ASSERT_TRUE(platform::postWindowMessage(kChannel, platform::kWmWtsSessionChange, 8, 0));
  ASSERT_TRUE(waitForLog(line("R", "Warning", "CONNECT_HANDLER: not set")));
  ASSERT_TRUE(platform::postWindowMessage(kChannel, platform::kWmWtsSessionChange, 7, 0));
  EXPECT_EQ(waitExit(pid), kOrderlyEnd);
  expectInOrder(log(), {line("R", "Normal", "Receive windows lock signal"),
                        line("R", "Warning", "DISCONNECT_HANDLER: not set"),
                        line("R", "Normal", "[Receiver] final handler"), line("R", "Normal", "[Receiver] ended")});
}

// With neither a flag nor a final function, disconnect makes the channel end the process with 0,
// skipping the main loop's end.
TEST_F(ChannelTest, WithoutAwayFlagOrFinalFunctionDisconnectEndsWithExitCodeZero) {
  pid_t pid = startReceiver("R");
  ASSERT_TRUE(platform::postWindowMessage(kChannel, platform::kWmWtsSessionChange, 2, 0));
  EXPECT_EQ(waitExit(pid), 0);
  expectInOrder(log(), {line("R", "Normal", "Receive disconnect signal"),
                        line("R", "Warning", "DISCONNECT_HANDLER: not set")});
  EXPECT_EQ(log().find("[Receiver] ended"), std::string::npos);
}

// Lock-mode MonitorStart starts the Worker from the receiver's own folder.
TEST_F(ChannelTest, MonitorStartByLockModeStartsTheWorkerBesideTheProgram) {
  // A copy of the receiver sits in its own bin folder next to a shell script that takes the
  // Worker's name, so the Worker can only be found beside the program.
  std::string bin = box_.path("bin");
  fs::create_directories(bin);
  fs::copy_file(RECEIVER_PATH, bin + "/message_receiver");
  std::string marker = box_.path("worker-started");
  // The script writes its arguments to a .tmp file and then renames it, so the marker appears only
  // when complete and the poll never reads half a file.
  penwright_test::writeFileText(bin + "/ORBIXKESTRELPenwrightWorker",
                                "#!/bin/sh\necho \"$@\" > \"" + marker + ".tmp\" && mv \"" + marker + ".tmp\" \"" +
                                    marker + "\"\n");
  fs::permissions(bin + "/ORBIXKESTRELPenwrightWorker", fs::perms::owner_all, fs::perm_options::replace);
  pid_t pid = startReceiver("R", {}, bin + "/message_receiver");
  ASSERT_TRUE(
      signalByLock(kInstructionMonitorStart, line("R", "Normal", "IPC Message Lock Mode: Recivie MonitorStart message")));
  auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(marker));
  // The Worker was started with the single argument -start.
  EXPECT_EQ(penwright_test::readFileText(marker), "-start\n");
  EXPECT_EQ(platform::waitProcess(pid, 0), platform::kStillActive);
}

// sendMessage tries window mode and then gives the lock signal. This process's own lines show
// both, followed by the overall result.
TEST_F(ChannelTest, SendMessageDeliversBothWaysAndReportsTheLockSignal) {
  pid_t pid = startReceiver("R", {"start", "stop"});
  EXPECT_TRUE(sendMessage(kSender, kChannel, kInstructionStart));
  // The window delivery has run the handler by the time the send returns.
  EXPECT_NE(log().find(line("R", "Normal", "Execute start function")), std::string::npos);
  expectInOrder(log(), {line("ChannelTest", "Normal", "Send message mode: Windows api mode"),
                        line("ChannelTest", "Normal", "sendIPCMsgWin: Lock Mode"),
                        line("ChannelTest", "Normal", "Send message final result: Success")});
  EXPECT_TRUE(sendMessage(kSender, kChannel, kInstructionStop));
  EXPECT_EQ(waitExit(pid), kOrderlyEnd);
}

// No receiver owns this name, yet the send returns true, because the lock signal can still be
// given.
TEST_F(ChannelTest, SendingToNobodyStillGivesTheLockSignal) {
  EXPECT_TRUE(sendIPCMsgWin(kSender, "ORBIXKESTRELPenwrightWatchdog", kInstructionStop));
  EXPECT_NE(log().find(line("ChannelTest", "Warning", "ORBIXKESTRELPenwrightWatchdog not found")), std::string::npos);
  // The warning names at most 255 characters. (Whether the lock signal can be
  // given under so long a name depends on the file system's name limit.)
  std::string longName(300, 'n');
  sendIPCMsgWin(kSender, longName.c_str(), kInstructionStop);
  // The trailing newline shows that the 300-character name is logged as exactly 255 characters.
  EXPECT_NE(log().find(line("ChannelTest", "Warning", std::string(255, 'n') + " not found\n")), std::string::npos);
}

// The test holds the stop mutex itself with a zero wait, so the lock signal inside sendMessage
// cannot be given and the send reports Fail at Error level.
TEST_F(ChannelTest, LockHeldElsewhereMakesTheSendFail) {
  std::u16string name = utf8ToUtf16(std::string(kChannel) + kInstructionStop);
  UserMutex held = lockUserMutex(name.c_str(), 0);
  ASSERT_TRUE(held);
  EXPECT_FALSE(sendMessage(kSender, kChannel, kInstructionStop));
  EXPECT_NE(log().find(line("ChannelTest", "Error", "Send message final result: Fail")), std::string::npos);
}

// A null or empty instruction gives the same warning, hence the count of 2. No "Send message mode"
// line means every call was refused before any delivery.
TEST_F(ChannelTest, SendMessageRefusesMissingArguments) {
  EXPECT_FALSE(sendMessage(nullptr, kChannel, kInstructionStop));
  EXPECT_FALSE(sendMessage(kSender, nullptr, kInstructionStop));
  EXPECT_FALSE(sendMessage(kSender, kChannel, nullptr));
  EXPECT_FALSE(sendMessage(kSender, kChannel, ""));
  std::string text = log();
  EXPECT_NE(text.find(line("ChannelTest", "Warning", "Parameter kcstrInputFrom is null at Message ")),
            std::string::npos);
  EXPECT_NE(text.find(line("ChannelTest", "Warning", "Parameter kcstrInputTo is null at Message ")), std::string::npos);
  EXPECT_EQ(countOf(text, line("ChannelTest", "Warning", "Instruction is empty")), 2u);
  EXPECT_EQ(text.find("Send message mode"), std::string::npos);
}

// killProgram's Suicide goes through the channel once the sender is registered.
TEST_F(ChannelTest, KillProgramSendsSuicideThroughTheChannel) {
  // The process id makes the channel name unique to this run.
  std::string channel = "PenwrightTestVictim" + std::to_string(::getpid());
  pid_t pid = startReceiver("R", {}, RECEIVER_PATH, channel);
  useMessageChannelForSuicide();
  EXPECT_TRUE(killProgram(channel.c_str(), "ChannelTest"));
  // The registered sender is cleared so that later tests in this process use killProgram's default
  // path.
  setSuicideSender(nullptr);
  EXPECT_EQ(waitExit(pid), 0);
  // This matches window-mode Suicide without a final function: the channel ends the receiver with
  // 0.
  EXPECT_NE(log().find(line("R", "Normal", "Execute exit")), std::string::npos);
}

TEST_F(ChannelTest, SendCommandSendsOneMessage) {
  pid_t pid = startReceiver("R", {"stop"});
  EXPECT_EQ(platform::runProcess({SEND_MESSAGE_PATH, kSender, kChannel, kInstructionStop}, 60000), 0);
  EXPECT_EQ(waitExit(pid), kOrderlyEnd);
  EXPECT_NE(log().find("Send message final result: Success"), std::string::npos);
  // Missing the instruction argument, the command exits with 2.
  EXPECT_EQ(platform::runProcess({SEND_MESSAGE_PATH, kSender, kChannel}, 60000), 2);
}

TEST_F(ChannelTest, ReceiversRefuseAMissingOrOverlongChannel) {
  EXPECT_FALSE(startMessageReceivers(nullptr));
  std::string tooLong(512, 'c');
  // A channel of 512 bytes is refused as too long; only the warning for null is checked.
  EXPECT_FALSE(startMessageReceivers(tooLong.c_str()));
  EXPECT_NE(log().find(line("ChannelTest", "Warning", "Parameter channel is null at Message ")), std::string::npos);
}

// Only the monitor's short name is mapped, to the name senders use. The other names come back
// unchanged.
TEST(MessageChannelNames, MonitorLockModeUsesTheNameSendersAddress) {
  EXPECT_STREQ(lockModeChannel("ORBIXKESTRELMonitor"), "ORBIXKESTRELPenwrightMonitor.exe");
  EXPECT_STREQ(lockModeChannel("ORBIXKESTRELPenwrightMain.exe"), "ORBIXKESTRELPenwrightMain.exe");
  EXPECT_STREQ(lockModeChannel("ORBIXKESTRELPenwrightWatchdog"), "ORBIXKESTRELPenwrightWatchdog");
}

}  // namespace
