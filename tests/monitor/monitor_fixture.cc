/*
 * Sets up and tears down the Monitor fixture, plus its helpers. SetUp makes the sandbox, an
 * optional test log and a StandIn program planned to sleep. startMonitor links the Monitor to the
 * headless shell, a FakeKeyboardState over the shared keyboard and a capture hook that records
 * paths, then runs the shell loop on its own thread. TearDown works in order: quit and join the
 * loop, shut the Monitor down, kill the StandIn processes, then destroy the Monitor. captureLock_
 * guards captures_ between the capture hook and capturedPaths.
 */
#include "monitor_fixture.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "PenwrightMonitor/MonitorNames.h"
#include "PenwrightUtil/Log.h"

namespace monitor_test {

void MonitorTest::SetUp() {
  penwright_test::SandboxOptions options;
  options.tag = "monitor";
  if (useTestLog()) options.logName = "monitor";
  sandbox = std::make_unique<penwright_test::TestSandbox>(options);
  ASSERT_FALSE(sandbox->root().empty());
  if (useTestLog()) {
    ASSERT_TRUE(sandbox->startLog("MonitorTest"));
  }
  standIn = std::make_unique<StandIn>(sandbox->path("bin"), "pwmon-" + sandbox->root().substr(sandbox->root().size() - 6));
  standIn->plan({"sleep"});
  // The tests' locale, whatever the machine's.
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
}

void MonitorTest::startMonitor() {
  monitor::MonitorOptions options;
  options.shell = &shell;
  // Each opening gets a new FakeKeyboardState over the same keyboard, so keys the test holds reach
  // every watcher.
  options.openKeyboard = [this] { return std::make_unique<FakeKeyboardState>(keyboard); };
  options.captureScreen = [this](const std::string& path) {
    std::lock_guard<std::mutex> guard(captureLock_);
    captures_.push_back(path);
    // The file is written only when captureWorks is set, and the return value reports the same
    // choice.
    if (captureWorks) std::ofstream(path) << "png";
    return captureWorks.load();
  };
  options.keeper.programPath = standIn->path();
  options.keeper.programName = standIn->wireName();
  options.keeper.useMessageChannel = false;
  options.registerInstructionHandlers = false;
  options.logTag = "MonitorTest";
  monitor = std::make_unique<monitor::Monitor>(options);
  monitor->startUp();
  ASSERT_TRUE(monitor->createWindow());
  loop = std::thread([this] { shell.run(*monitor); });
}

void MonitorTest::TearDown() {
  shell.quit();
  if (loop.joinable()) loop.join();
  if (monitor) monitor->shutDown();
  if (standIn) standIn->killAll();
  monitor.reset();
  // Without the test log, logging is switched off here so it does not stay on for the next test.
  if (!useTestLog()) logOff();
  ::unsetenv("LC_ALL");
}

void MonitorTest::onLoop(const std::function<void()>& task) {
  std::promise<void> done;
  shell.post([&] {
    task();
    done.set_value();
  });
  // The task holds references to locals, so onLoop must not return before it has run. The 30 s
  // limit turns a stuck loop into a failure.
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

std::string MonitorTest::dataFile(const std::string& name) const {
  return sandbox->path("appdata/ORBIXKESTRELPenwrightMain/" + name);
}

std::vector<std::string> MonitorTest::capturedPaths() const {
  std::lock_guard<std::mutex> guard(captureLock_);
  return captures_;
}

std::string MonitorTest::aboutText() const {
  std::vector<monitor::HeadlessShell::MessageBox> boxes = shell.messageBoxes();
  // The text of the most recent box, or empty when no box was ever shown.
  return boxes.empty() ? std::string() : boxes.back().text;
}

}  // namespace monitor_test
