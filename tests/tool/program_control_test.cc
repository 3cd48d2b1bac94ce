#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PenwrightUtil/Command.h"
#include "PenwrightUtil/ProgramControl.h"
#include "PenwrightUtil/Text.h"
#include "platform/process.h"
#include "tool_sandbox.h"

namespace fs = std::filesystem;

namespace {

// A copy of the peer under a name no other process has, so the kill cannot
// reach anything else on the machine.
std::string uniqueVictim(const ToolSandbox& box, const std::string& stem) {
  std::string name = stem + std::to_string(::getpid());
  std::string path = box.path("bin/" + name);
  fs::create_directories(box.path("bin"));
  fs::copy_file(peerProgram(), path);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

bool runningWithin(const std::string& name, bool wanted, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::u16string wide = utf8ToUtf16(name);
  while (isProgramRunning(wide.c_str()) != wanted) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(ProgramControl, IsProgramRunningIgnoresCase) {
  ToolSandbox box;
  std::string path = uniqueVictim(box, "pwRunning");
  std::string name = fs::path(path).filename().string();
  pid_t pid = platform::startProcess({path, "sleep", "5000"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(runningWithin(name, true, std::chrono::seconds(5)));
  EXPECT_TRUE(isProgramRunning(utf8ToUtf16(lowerCopy(name)).c_str()));
  EXPECT_TRUE(isProgramRunning(utf8ToUtf16(name + ".exe").c_str()));
  EXPECT_FALSE(isProgramRunning(u"penwright-no-such-program"));
  EXPECT_FALSE(isProgramRunning(nullptr));
  EXPECT_TRUE(box.logged("Parameter processName is null at Tool:"));
  ::kill(pid, SIGKILL);
  platform::waitProcess(pid, platform::kInfinite);
}

TEST(ProgramControl, KillProgramSendsSuicideThenKills) {
  ToolSandbox box;
  std::string path = uniqueVictim(box, "pwVictim");
  std::string name = fs::path(path).filename().string();
  // Detached, so the victim is not our child and leaves no zombie behind.
  ASSERT_TRUE(platform::startDetached({path, "sleep", "30000"}));
  ASSERT_TRUE(runningWithin(name, true, std::chrono::seconds(5)));

  std::vector<std::pair<std::string, std::string>> sent;
  setSuicideSender([&sent](const char* from, const char* to) {
    sent.emplace_back(from, to);
    return false;  // the victim does not listen: the forced end must do it
  });
  std::string wireName = name + ".exe";
  EXPECT_TRUE(killProgram(wireName.c_str(), "PenwrightWorker"));
  setSuicideSender(nullptr);

  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "PenwrightWorker");
  EXPECT_EQ(sent[0].second, wireName);
  EXPECT_FALSE(isProgramRunning(utf8ToUtf16(name).c_str()));
  EXPECT_TRUE(box.logged("[PenwrightWorker] PenwrightWorker kill " + wireName + " success"));
  EXPECT_TRUE(box.logged("[Normal] [PenwrightWorker] kill " + wireName + " shutdown state: Success"));
  EXPECT_FALSE(box.logged("taskkill"));
}

TEST(ProgramControl, KillProgramMatchesLetterCaseExactly) {
  ToolSandbox box;
  std::string path = uniqueVictim(box, "pwCase");
  std::string name = fs::path(path).filename().string();
  pid_t pid = platform::startProcess({path, "sleep", "30000"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(runningWithin(name, true, std::chrono::seconds(5)));
  // A differently written name kills nothing; the case-blind poll still sees
  // the program, so the fallback round runs and the result is a failure.
  std::string otherCase = lowerCopy(name);
  EXPECT_FALSE(killProgram(otherCase.c_str(), "PenwrightWorker"));
  EXPECT_TRUE(isProgramRunning(utf8ToUtf16(name).c_str()));
  std::string log = box.logText();
  EXPECT_NE(log.find("PenwrightWorker kill " + otherCase + " fail"), std::string::npos);
  EXPECT_NE(log.find("Start command kill mode"), std::string::npos);
  EXPECT_NE(log.find("[Normal] Command: taskkill /F /im " + otherCase + " /F"), std::string::npos);
  EXPECT_NE(log.find("[PenwrightWorker] Wait for " + otherCase + " shutdown: "), std::string::npos);
  EXPECT_NE(log.find("[Error] [PenwrightWorker] kill " + otherCase + " shutdown state: Fail"), std::string::npos);
  ::kill(pid, SIGKILL);
  EXPECT_EQ(platform::waitProcess(pid, platform::kInfinite), -SIGKILL);
}

TEST(ProgramControl, KillProgramNeverKillsItsCaller) {
  ToolSandbox box;
  std::string path = uniqueVictim(box, "pwSelf");
  // The peer asks to kill its own name: it must live to report success.
  EXPECT_EQ(runCommand({utf8ToUtf16(path), u"killself"}, 20000), 0);
}

TEST(ProgramControl, NullTargetIsRefused) {
  ToolSandbox box;
  EXPECT_FALSE(killProgram(nullptr, "PenwrightWorker"));
  EXPECT_TRUE(box.logged("[Error] Parameter inputTo is null at Tool:"));
}

TEST(ProgramControl, MonitorVariantLogsTheSendResult) {
  // The Monitor's form, on a program of our own rather than the real service,
  // which other tests on this machine may be running.
  ToolSandbox box;
  std::string path = uniqueVictim(box, "pwMain");
  std::string name = fs::path(path).filename().string();
  ASSERT_TRUE(platform::startDetached({path, "sleep", "30000"}));
  ASSERT_TRUE(runningWithin(name, true, std::chrono::seconds(5)));
  std::vector<std::string> sent;
  setSuicideSender([&sent](const char* from, const char* to) {
    sent.push_back(std::string(from) + ">" + to);
    return true;
  });
  EXPECT_TRUE(killProgramReportingSend(name.c_str(), "ORBIXKESTRELPenwrightMonitor.exe"));
  setSuicideSender(nullptr);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "ORBIXKESTRELPenwrightMonitor.exe>" + name);
  EXPECT_TRUE(box.logged("[Normal] Send message final result: Success"));
  EXPECT_TRUE(box.logged("[ORBIXKESTRELPenwrightMonitor.exe] kill " + name + " shutdown state: Success"));
  // Without a registered sender the send counts as failed.
  EXPECT_TRUE(killProgramReportingSend(name.c_str(), "ORBIXKESTRELPenwrightMonitor.exe"));
  EXPECT_TRUE(box.logged("[Error] Send message final result: Fail"));
}

}  // namespace
