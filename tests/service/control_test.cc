// The service under control messaging: instructions on its channel, session
// changes, and the Stop it sends the Monitor when it has no certificate.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/UserMutex.h"
#include "platform/message_window.h"
#include "platform/process.h"
#include "service_sandbox.h"

namespace servicetest {
namespace {

constexpr const char* kServiceChannel = "ORBIXKESTRELPenwrightMain.exe";
constexpr const char* kMonitorName = "ORBIXKESTRELPenwrightMonitor.exe";

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override { sandbox_ = std::make_unique<ServiceSandbox>(); }
  void TearDown() override {
    if (HasFailure()) std::cerr << "--- service log ---\n" << sandbox_->log();
  }

  bool startReady() {
    sandbox_->start();
    return sandbox_->waitReady();
  }

  // The send as the Monitor makes it, from a process of its own.
  int sendFromMonitor(const char* instruction) {
    return platform::runProcess({SEND_MESSAGE_PATH, kMonitorName, kServiceChannel, instruction}, 60000);
  }

  void expectInOrder(const std::vector<std::string>& texts) {
    std::string log = sandbox_->log();
    size_t at = 0;
    for (const std::string& text : texts) {
      size_t found = log.find(text, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text;
      at = found + text.size();
    }
  }

  std::unique_ptr<ServiceSandbox> sandbox_;
};

struct InstructionCase {
  const char* name;
  const char* instruction;
  const char* handlerLine;
  // Suicide also reaches the lock receiver, which may end the process right
  // after PenwrightFinal when it polls before the window delivery has raised
  // the flags; the shutdown lines are then missing, and that is correct.
  bool shutdownLines;
};

void PrintTo(const InstructionCase& c, std::ostream* out) { *out << c.name; }

class InstructionTest : public ControlTest, public ::testing::WithParamInterface<InstructionCase> {};

// Stop, Restart and Suicide all run PenwrightFinal; the window delivery comes
// first and ends the service in order, with exit code 0.
TEST_P(InstructionTest, EndsTheRunningServiceInOrder) {
  const InstructionCase& c = GetParam();
  ASSERT_TRUE(startReady());
  // The receivers start before the data folder is settled; the receiver
  // thread's lines and the "IPC mode" line may come in either order.
  expectInOrder({"Windows API IPC message channel: ORBIXKESTRELPenwrightMain.exe",
                 "Start Windows API IPC message receiver: Success", "Penwright Version: "});
  expectInOrder({"Support port: ", "IPC mode: Cross platform + Windows API mode", "Penwright Version: "});
  size_t offset = sandbox_->logEnd();
  EXPECT_EQ(sendFromMonitor(c.instruction), 0);
  EXPECT_EQ(sandbox_->waitExit(kStopTimeout), 0);
  std::string lines = sandbox_->logSince(offset);
  std::vector<std::string> expected = {std::string("Receive COPYDATA message: ") + c.instruction, c.handlerLine,
                                       "[PenwrightFinal] Release adapters success",
                                       "[PenwrightFinal] Ready to suicide"};
  if (c.shutdownLines) {
    expected.insert(expected.end(),
                    {"Releasing port: 56485", "Releasing port: 56685", "ORBIXKESTRELPenwright terminated."});
  }
  size_t at = 0;
  for (const std::string& text : expected) {
    size_t found = lines.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text;
    at = found + text.size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, InstructionTest,
    ::testing::Values(InstructionCase{"stop", "PenwrightInstruction_Stop", "Execute stop function", true},
                      InstructionCase{"restart", "PenwrightInstruction_Restart", "Execute restart function", true},
                      InstructionCase{"suicide", "PenwrightInstruction_Suicide", "Execute final function", false}),
    [](const ::testing::TestParamInfo<InstructionCase>& info) { return std::string(info.param.name); });

// A Suicide signal by lock mode alone ends the process right after
// PenwrightFinal, without the shutdown sequence.
TEST_F(ControlTest, SuicideByLockModeEndsRightAfterTheFinalFunction) {
  ASSERT_TRUE(startReady());
  std::u16string name = utf8ToUtf16(std::string(kServiceChannel) + "PenwrightInstruction_Suicide");
  UserMutex held = lockUserMutex(name.c_str(), 1000);
  ASSERT_TRUE(held);
  EXPECT_EQ(sandbox_->waitExit(kStopTimeout), 0);
  unlockUserMutex(std::move(held));
  expectInOrder({"IPC Message Lock Mode: Recivie Suicide message", "IPC Message Lock Mode: Exec final function",
                 "[PenwrightFinal] Ready to suicide"});
  EXPECT_EQ(sandbox_->log().find("ORBIXKESTRELPenwright terminated."), std::string::npos);
}

struct SessionCase {
  const char* name;
  int code;
  const char* line;
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class SessionAwayTest : public ControlTest, public ::testing::WithParamInterface<SessionCase> {};

// The service keeps no away flag: an unlock is only logged, while a lock or
// a disconnect ends it through PenwrightFinal.
TEST_P(SessionAwayTest, EndsTheService) {
  const SessionCase& c = GetParam();
  ASSERT_TRUE(startReady());
  size_t offset = sandbox_->logEnd();
  ASSERT_TRUE(platform::postWindowMessage(kServiceChannel, platform::kWmWtsSessionChange, 8, 0));
  ASSERT_TRUE(sandbox_->waitForLog("CONNECT_HANDLER: not set", offset));
  EXPECT_EQ(sandbox_->waitExit(std::chrono::milliseconds(0)), std::nullopt);
  ASSERT_TRUE(platform::postWindowMessage(kServiceChannel, platform::kWmWtsSessionChange, c.code, 0));
  EXPECT_EQ(sandbox_->waitExit(kStopTimeout), 0);
  expectInOrder({"Receive windows unlock signal", c.line, "DISCONNECT_HANDLER: not set",
                 "[PenwrightFinal] Ready to suicide", "Releasing port: 56485", "ORBIXKESTRELPenwright terminated."});
}

INSTANTIATE_TEST_SUITE_P(Events, SessionAwayTest,
                         ::testing::Values(SessionCase{"lock", 7, "Receive windows lock signal"},
                                           SessionCase{"disconnect", 2, "Receive disconnect signal"}),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                           return std::string(info.param.name);
                         });

// Without data.dat the service tells the Monitor to stop keeping it, then
// ends with exit code 2.
TEST_F(ControlTest, MissingCertificateSendsStopToTheMonitor) {
  sandbox_->removeDataDat();
  pid_t monitor = platform::startProcess({RECEIVER_PATH, "Monitor", kMonitorName, "stop"});
  ASSERT_GT(monitor, 0);
  ASSERT_TRUE(sandbox_->waitForLog("[Monitor][Normal] [Receiver] running"));
  sandbox_->start();
  EXPECT_EQ(sandbox_->waitExit(kStopTimeout), 2);
  // The Monitor stand-in ran its stop function and ended in order.
  int monitorExit = platform::waitProcess(monitor, 60000);
  if (monitorExit == platform::kStillActive) {
    platform::killProcess(monitor);
    platform::waitProcess(monitor, platform::kInfinite);
  }
  EXPECT_EQ(monitorExit, 3);
  expectInOrder({"Cert filepath: ", "Send message mode: Windows api mode",
                 "[Monitor][Normal] Receive COPYDATA message: PenwrightInstruction_Stop",
                 "[Monitor][Normal] [Receiver] stop handler", "Send message final result: Success",
                 "Exception: getCert: Failed", "[PenwrightFinal] Ready to suicide",
                 "ORBIXKESTRELPenwright terminated."});
}

}  // namespace
}  // namespace servicetest
