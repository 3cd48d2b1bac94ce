// Start-up and shutdown of the service program: the orderly stop, start-up
// failures and their exit codes, ports already taken, the debug-mode toggle
// and a crash inside an adapter.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "https_client.h"
#include "platform/named_event.h"
#include "service_sandbox.h"

namespace servicetest {
namespace {

namespace fs = std::filesystem;

// A listening socket of the test on a loopback address and port.
class PortHolder {
 public:
  // Takes a loopback port so the service finds it busy; SO_REUSEADDR lets the bind succeed while
  // older sockets on that port linger, and the IPv4 and IPv6 holders for one port are separate
  // sockets.
  PortHolder(uint16_t port, bool ipv6) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int result;
    if (ipv6) {
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_port = htons(port);
      address.sin6_addr = in6addr_loopback;
      result = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      result = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // ok_ is set only if both bind and listen succeed; if socket() fails, fd_ is negative and bind
    // fails too, so ok() reports that case as well.
    ok_ = result == 0 && ::listen(fd_, 4) == 0;
  }
  ~PortHolder() { ::close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

class LifecycleTest : public ::testing::Test {
 protected:
  // Prints the service log after a failed test, but only if a sandbox was ever made.
  void TearDown() override {
    if (HasFailure() && sandbox_) std::cerr << "--- service log ---\n" << sandbox_->log();
  }
  // Creates the sandbox on first use, so a bare sandbox() call sets it up without starting the
  // service, letting a test hold ports or make events first.
  ServiceSandbox& sandbox() {
    if (!sandbox_) sandbox_ = std::make_unique<ServiceSandbox>();
    return *sandbox_;
  }
  std::unique_ptr<ServiceSandbox> sandbox_;
};

// Each text must occur after the one before it.
void expectInOrder(const std::string& log, const std::vector<std::string>& texts) {
  // Each search begins just past the previous match, so texts must appear in order without
  // overlapping; an ASSERT here returns only from this helper, not from the calling test.
  size_t at = 0;
  for (const std::string& text : texts) {
    size_t found = log.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text;
    at = found + text.size();
  }
}

TEST_F(LifecycleTest, StartsInOrderAndStopsOrderlyOnSigterm) {
  sandbox().start();
  ASSERT_TRUE(sandbox().waitReady());
  CallResult echo = call(newSessionPairs("PenwrightEcho"));
  ASSERT_EQ(echo.value("result"), "0") << echo.reply.body;
  // The copy exists while the session is open; the end of the test checks that stop removed it.
  ASSERT_TRUE(fs::exists(sandbox().sessionCopy(0)));

  EXPECT_EQ(sandbox().stop(), 0);
  const std::string data = sandbox().dataFolder();
  // The expected CopyPath is dataFolder with its last four characters cut off.
  expectInOrder(sandbox().log(),
                {"*************************************Penwright*********************************",
                 "Execute setting: ORBIXKESTREL", "Compile time: ", "Git time: ", "CopyPath: " + data.substr(0, data.size() - 4),
                 "Execute path: " + sandbox().programFolder(), "Support port: 56485 56585 56685",
                 "Penwright Version: 1.0.23.1214", "Cert filepath: " + data + "/data.dat",
                 "Detect port 56485 state: Free", "ORBIXKESTRELPenwright at 127.0.0.1:56485 launch state: Success",
                 "ORBIXKESTRELPenwright at [::1]:56485 launch state: Success",
                 "ORBIXKESTRELPenwright at 127.0.0.1:56685 launch state: Success",
                 "ORBIXKESTRELPenwright at [::1]:56685 launch state: Success", "HTTPS Mode",
                 "ORBIXKESTRELPenwright initialization: Success",
                 "[PenwrightFinal] Release adapters success", "[PenwrightFinal] Ready to suicide",
                 "Releasing port: 56485", "Releasing port: 56585", "Releasing port: 56685",
                 "ORBIXKESTRELPenwright terminated."});
  // The crash line must not appear after an orderly stop; in the failure cases it appears only for
  // the start argument "1".
  EXPECT_EQ(sandbox().log().find("Detected Penwright crash"), std::string::npos);
  EXPECT_FALSE(fs::exists(sandbox().sessionCopy(0)));
}

// One start-up failure: the service's arguments, the setup done before start, the expected exit
// code, the text logged after "Exception: ", and whether the crash line appears.
struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;
  enum Setup { kNoDataDat, kEmptyDataDat, kAllPortsTaken } setup;
  int exitCode;
  const char* exception;
  bool crashWarning;
};

// Lets gtest show a case by its name rather than as raw struct bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class StartupFailureTest : public LifecycleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailureTest, EndsWithItsExitCodeAfterTheShutdownSequence) {
  const FailureCase& c = GetParam();
  std::vector<std::unique_ptr<PortHolder>> holders;
  switch (c.setup) {
    case FailureCase::kNoDataDat:
      sandbox().removeDataDat();
      break;
    case FailureCase::kEmptyDataDat:
      std::ofstream(sandbox().dataFolder() + "/data.dat", std::ios::trunc).close();
      break;
    case FailureCase::kAllPortsTaken:
      // Creates the sandbox before the ports are taken, so that only the service start happens
      // after them.
      sandbox();
      // Takes both the IPv4 and IPv6 loopback sockets of every port, so no listener can start; the
      // check of six "In use" lines below counts two per port.
      for (uint16_t port : kPorts) {
        for (bool ipv6 : {false, true}) {
          holders.push_back(std::make_unique<PortHolder>(port, ipv6));
          ASSERT_TRUE(holders.back()->ok()) << port;
        }
      }
      break;
  }
  sandbox().start(c.arguments);
  // Even on a failed start, the service must run the whole shutdown sequence checked next before
  // it exits with the case's code.
  EXPECT_EQ(sandbox().waitExit(kStopTimeout), c.exitCode);
  std::string log = sandbox().log();
  expectInOrder(log, {std::string("Exception: ") + c.exception, "[PenwrightFinal] Ready to suicide",
                      "Releasing port: 56485", "Releasing port: 56585", "Releasing port: 56685",
                      "ORBIXKESTRELPenwright terminated."});
  EXPECT_EQ(log.find("Detected Penwright crash") != std::string::npos, c.crashWarning);
  if (c.setup == FailureCase::kAllPortsTaken) {
    EXPECT_EQ(countOf(log, "In use, try next port"), 6u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StartupFailureTest,
    ::testing::Values(
        FailureCase{"missing_certificate", {"0"}, FailureCase::kNoDataDat, 2, "getCert: Failed", false},
        FailureCase{"missing_certificate_after_crash", {"1"}, FailureCase::kNoDataDat, 2, "getCert: Failed", true},
        FailureCase{"missing_certificate_no_argument", {}, FailureCase::kNoDataDat, 2, "getCert: Failed", false},
        FailureCase{"empty_certificate", {"0"}, FailureCase::kEmptyDataDat, 2, "getCert: Failed", false},
        FailureCase{"all_ports_taken", {"0"}, FailureCase::kAllPortsTaken, 1,
                    "ORBIXKESTRELPenwright initialization: Failed", false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, PortTakenByAnotherProgramIsSkippedAndTheRestServe) {
  sandbox();
  PortHolder holder(56485, false);
  ASSERT_TRUE(holder.ok());
  sandbox().start();
  ASSERT_TRUE(sandbox().waitReady());
  std::string log = sandbox().log();
  EXPECT_NE(log.find("Detect port 56485 state: In use, try next port"), std::string::npos);
  EXPECT_EQ(log.find("ORBIXKESTRELPenwright at 127.0.0.1:56485 launch state: "), std::string::npos);
  EXPECT_NE(log.find("ORBIXKESTRELPenwright at [::1]:56485 launch state: Success"), std::string::npos);
  EXPECT_NE(log.find("ORBIXKESTRELPenwright at 127.0.0.1:56585 launch state: Success"), std::string::npos);

  HttpRequest request;
  request.ipv6 = true;
  request.body = formBody(requestJson({{"FunctionName", "PenwrightClose"}}));
  HttpReply reply = send(request);
  EXPECT_EQ(reply.code, CURLE_OK) << reply.error;
  EXPECT_EQ(sandbox().stop(), 0);
}

// The event is made before start so the service can open it. The first pulse turns logging off,
// and a call then adds nothing to the log; the second pulse turns it back on.
TEST_F(LifecycleTest, EachDebugModePulseTogglesLogging) {
  sandbox();
  // The Monitor's event, made by the test in the same sandbox before the start.
  std::unique_ptr<platform::NamedEvent> event = platform::createNamedEvent("ORBIXKESTRELPenwright_DEBUG_MODE");
  ASSERT_NE(event, nullptr);
  sandbox().start();
  ASSERT_TRUE(sandbox().waitReady());
  EXPECT_EQ(sandbox().log().find("debugStatusUpdateEvent init failed"), std::string::npos);

  // logEnd marks the current length of the log, so waitForLog and logSince look only at text
  // written after it.
  size_t offset = sandbox().logEnd();
  ASSERT_TRUE(event->pulse());
  ASSERT_TRUE(sandbox().waitForLog("Log state: Disable", offset));
  offset = sandbox().logEnd();
  call({{"FunctionName", "PenwrightClose"}});
  EXPECT_EQ(sandbox().logSince(offset), "");

  ASSERT_TRUE(event->pulse());
  ASSERT_TRUE(sandbox().waitForLog("Log state: Enable", offset));
  offset = sandbox().logEnd();
  call({{"FunctionName", "PenwrightClose"}});
  EXPECT_TRUE(sandbox().waitForLog("Release Mode", offset));
  EXPECT_EQ(sandbox().stop(), 0);
}

TEST_F(LifecycleTest, ServiceWithoutDebugModeEventRunsWithoutTheWatcher) {
  sandbox().start();
  ASSERT_TRUE(sandbox().waitReady());
  // Without the event, the service logs the init failure and still serves, as the clean stop with
  // code 0 shows.
  EXPECT_TRUE(sandbox().waitForLog("Penwright debugStatusUpdateEvent init failed. "));
  EXPECT_EQ(sandbox().stop(), 0);
}

TEST_F(LifecycleTest, CrashInAnAdapterEndsTheServiceBySignalAndLeavesADump) {
  sandbox().start();
  ASSERT_TRUE(sandbox().waitReady());
  CallResult echo = call(newSessionPairs("PenwrightEcho"));
  std::string id = echo.value("SessionID");
  ASSERT_FALSE(id.empty()) << echo.reply.body;

  // CrashNow on the open session brings the service down: the request fails at transport level,
  // and waitExit reports the signal as a negative number.
  CallResult crash = call({{"FunctionName", "CrashNow"}, {"SessionId", id}});
  EXPECT_NE(crash.reply.code, CURLE_OK);
  EXPECT_EQ(sandbox().waitExit(kStopTimeout), -SIGSEGV);

  std::vector<std::string> dumps;
  for (const auto& entry : fs::directory_iterator(sandbox().dumpFolder())) {
    dumps.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(dumps.size(), 1u);
  // Exactly one dump must exist, named with the prefix, ten digits and .dmp, and it must not be
  // empty.
  EXPECT_TRUE(std::regex_match(dumps[0], std::regex("ORBIXKESTRELPenwright[0-9]{10}\\.dmp"))) << dumps[0];
  EXPECT_GT(fs::file_size(sandbox().dumpFolder() + "/" + dumps[0]), 0u);
}

}  // namespace
}  // namespace servicetest
