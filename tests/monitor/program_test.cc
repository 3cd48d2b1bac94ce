// The Monitor program itself, without a display, laid out as installed: it
// starts the service found in its own folder, keeps it, stops it when it
// quits, and a second start asks the running Monitor for its About box.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "PenwrightUtil/MessageChannel.h"
#include "monitor_test_support.h"
#include "platform/message_window.h"
#include "platform/process.h"
#include "test_sandbox.h"

namespace {

using namespace std::chrono_literals;
using monitor_test::StandIn;
using monitor_test::waitFor;
namespace fs = std::filesystem;

// Each test copies the headless Monitor into a sandboxed install folder beside a StandIn that has
// the service's file name.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sandbox.root().empty());
    ASSERT_TRUE(sandbox.startLog("ProgramTest"));
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + sandbox.path("no-bus")).c_str(), 1);
    // The Monitor starts the service found in its own folder, so both files must share this
    // folder.
    programFolder = sandbox.path("home/.local/opt/ORBIXKESTRELPenwright");
    fs::create_directories(programFolder);
    fs::copy_file(HEADLESS_MONITOR_PATH, programFolder + "/ORBIXKESTRELPenwrightMonitor");
    service = std::make_unique<StandIn>(programFolder, "ORBIXKESTRELPenwrightMain");
    // The service plan is "sleep", so the service runs until it is killed and shows only one entry
    // in runs() unless something restarts it.
    service->plan({"sleep"});
  }
  void TearDown() override {
    for (pid_t pid : {first, second}) {
      // A zero timeout turns waitProcess into a status check. Only children that are still alive
      // get killed, and then they are reaped with a 5 s limit.
      if (pid > 0 && platform::waitProcess(pid, 0) == platform::kStillActive) {
        platform::killProcess(pid);
        platform::waitProcess(pid, 5000);
      }
    }
    // Kills any service copy the Monitor left behind, after the Monitors themselves are gone.
    if (service) service->killAll();
  }
  pid_t startMonitor() { return platform::startProcess({programFolder + "/ORBIXKESTRELPenwrightMonitor"}); }
  bool monitorWindowUp() const { return platform::windowExists("ORBIXKESTRELPenwrightMonitor.exe"); }

  penwright_test::TestSandbox sandbox{{.tag = "monitorprog", .logName = std::string("program")}};
  std::string programFolder;
  std::unique_ptr<StandIn> service;
  pid_t first = -1;
  pid_t second = -1;
};

TEST_F(ProgramTest, StartsTheServiceFromItsOwnFolderAndStopsItWhenToldToQuit) {
  first = startMonitor();
  ASSERT_GT(first, 0);
  // All three must hold together: exactly one recorded start, a live service process, and the
  // Monitor's message window.
  ASSERT_TRUE(waitFor([&] { return service->runs().size() == 1 && service->running() && monitorWindowUp(); }, 20s))
      << sandbox.logText();
  // The first start passes "0" as the service's argument.
  EXPECT_EQ(service->runs()[0].argument, "0");
  EXPECT_EQ(sandbox.logCount("Desktop: headless"), 1u);

  // The message is sent under the worker's name to the Monitor's window. The Monitor must then
  // exit with 0 within 30 s, the service must be stopped, and the service must not be started
  // again (still one run).
  EXPECT_TRUE(sendMessage("ORBIXKESTRELPenwrightWorker.exe", "ORBIXKESTRELPenwrightMonitor.exe", kInstructionSuicide));
  EXPECT_EQ(platform::waitProcess(first, 30000), 0);
  // Setting -1 marks the process as already reaped, so TearDown skips it.
  first = -1;
  EXPECT_FALSE(service->running());
  EXPECT_EQ(sandbox.logCount("ORBIXKESTRELPenwrightMonitor.exe terminated."), 1u);
  EXPECT_EQ(service->runs().size(), 1u);
}

TEST_F(ProgramTest, ASecondStartAsksTheRunningMonitorForItsAboutBox) {
  first = startMonitor();
  ASSERT_TRUE(waitFor([&] { return monitorWindowUp() && service->running(); }, 20s)) << sandbox.logText();
  second = startMonitor();
  EXPECT_EQ(platform::waitProcess(second, 20000), 0);
  second = -1;
  // The second instance fails to take the single-instance lock, exits with 0, and makes the first
  // Monitor show its About box. Headless, that box shows up only as a log line.
  EXPECT_EQ(sandbox.logCount("Lock ORBIXKESTRELPenwrightMonitor.exe failed"), 1u);
  EXPECT_TRUE(waitFor([&] { return sandbox.logCount("[Headless] Message box: ORBIXKESTRELPenwright Monitor") == 1; },
                      10s))
      << sandbox.logText();
  EXPECT_EQ(service->runs().size(), 1u);  // the second one never started a service
}

// SIGTERM must give the same exit code 0 and the same stopped service as the close message.
TEST_F(ProgramTest, TerminationSignalQuitsLikeTheCloseMessage) {
  first = startMonitor();
  ASSERT_TRUE(waitFor([&] { return monitorWindowUp() && service->running(); }, 20s)) << sandbox.logText();
  ::kill(first, SIGTERM);
  EXPECT_EQ(platform::waitProcess(first, 30000), 0);
  first = -1;
  EXPECT_FALSE(service->running());
}

}  // namespace
