/*
 * Finds and ends programs of the suite by executable name, using the platform process calls. A
 * Suicide sender registered through setSuicideSender is kept under a mutex and copied for each
 * send. killProgram and killProgramReportingSend first ask the target to end through that sender.
 * Whatever the send returns, killProgramAfterSend then kills, polls, kills again and polls,
 * logging each stage. The look-ups used while killing skip the calling process; isProgramRunning
 * does not.
 */
#include "PenwrightUtil/ProgramControl.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"
#include "platform/process.h"

namespace {

constexpr int kPollRounds = 30;  // 30 x 100 ms = 3 s
constexpr auto kPollStep = std::chrono::milliseconds(100);

// Guards suicideSender, because setSuicideSender may replace it on one thread while sendSuicide
// reads it on another.
std::mutex senderLock;
SuicideSender suicideSender;

bool sendSuicide(const char* from, const char* to) {
  // The sender is copied under the lock and called after the lock is released, so a slow delivery
  // never holds senderLock and a concurrent setSuicideSender cannot swap the function mid-call.
  SuicideSender sender;
  {
    std::lock_guard<std::mutex> lock(senderLock);
    sender = suicideSender;
  }
  // An empty std::function means no sender was registered, and that counts as a failed send.
  if (!sender) return false;
  // Any std::exception from the registered sender becomes a failed send, so the caller still goes
  // on to the kill steps.
  try {
    return sender(from, to);
  } catch (const std::exception&) {
    return false;
  }
}

// Processes of that name other than ourselves: a look-up of our own name must
// never end or wait for the caller.
std::vector<pid_t> othersNamed(const std::string& name, bool caseSensitive) {
  std::vector<pid_t> pids = platform::findProcessesByName(name, caseSensitive);
  auto self = static_cast<pid_t>(platform::currentProcessId());
  pids.erase(std::remove(pids.begin(), pids.end(), self), pids.end());
  return pids;
}

// Letter case is ignored when checking for survivors, while killAllNamed matches the name exactly.
bool othersRunning(const std::string& name) { return !othersNamed(name, false).empty(); }

void killAllNamed(const std::string& name) {
  for (pid_t pid : othersNamed(name, true)) platform::killProcess(pid);
}

// Fills the "%s" places of a log pattern in order (names may hold "%").
std::string fillPattern(const char* pattern, const std::string& first, const std::string& second) {
  std::string text;
  const std::string* fills[] = {&first, &second};
  size_t used = 0;
  // Each "%s" takes the next fill and ++p skips its 's'. After two fills, any further "%s" is
  // copied as it stands. A "%" inside a fill is appended and never rescanned. Example: "[%s] kill
  // %s" with "M" and "W" gives "[M] kill W".
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && used < 2) {
      text += *fills[used++];
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

}  // namespace

void setSuicideSender(SuicideSender sender) {
  std::lock_guard<std::mutex> lock(senderLock);
  suicideSender = std::move(sender);
}

// Calls findProcessesByName directly instead of othersNamed, so the caller's own process is
// included when its name matches.
bool isProgramRunning(const char16_t* name) {
  if (name == nullptr) {
    logErrorNumber("Parameter processName is null at Tool:", __LINE__);
    return false;
  }
  try {
    return !platform::findProcessesByName(utf16ToUtf8(name), false).empty();
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return false;
  }
}

namespace {

// First kill, then up to 30 polls 100 ms apart. If the target survives, a second kill and another
// 30 polls follow, so the longest wait is about 6 s. The result is true only when no other process
// of that name is left.
bool killProgramAfterSend(const std::string& target, const std::string& sender) {
  killAllNamed(target);
  bool running = othersRunning(target);
  // The loop stops as soon as running is false, so a target that ended with the first kill costs
  // no sleep.
  for (int round = 0; running && round < kPollRounds; ++round) {
    std::this_thread::sleep_for(kPollStep);
    running = othersRunning(target);
  }
  if (running) {
    logNormal(fillPattern("%s kill %s fail", sender, target).c_str(), "");
    logNormal("Start command kill mode", "");
    // The forced end is repeated directly; the line keeps the command it stands for.
    logNormal("Command: ", ("taskkill /F /im " + target + " /F").c_str());
    // The second forced end calls the same platform kill as the first; only the log line above
    // mentions the command.
    killAllNamed(target);
    std::string waitLine = fillPattern("[%s] Wait for %s shutdown: ", sender, target);
    for (int round = 0; running && round < kPollRounds; ++round) {
      std::this_thread::sleep_for(kPollStep);
      logNormalNumber(waitLine.c_str(), round);
      running = othersRunning(target);
    }
  } else {
    logNormal(("[" + sender + "] ").c_str(), fillPattern("%s kill %s success", sender, target).c_str());
  }
  std::string stateLine = fillPattern("[%s] kill %s shutdown state: ", sender, target);
  if (running) {
    logError(stateLine.c_str(), "Fail");
  } else {
    logNormal(stateLine.c_str(), "Success");
  }
  return !running;
}

}  // namespace

bool killProgram(const char* target, const char* sender) {
  if (target == nullptr) {
    logErrorNumber("Parameter inputTo is null at Tool:", __LINE__);
    return false;
  }
  try {
    std::string from = sender != nullptr ? sender : "";
    // The send result is ignored here, and the kill steps run either way. A target the message
    // already ended is simply no longer found.
    sendSuicide(from.c_str(), target);
    return killProgramAfterSend(target, from);
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return false;
  }
}

bool killProgramReportingSend(const char* target, const char* sender) {
  if (target == nullptr) {
    logErrorNumber("Parameter inputTo is null at Tool:", __LINE__);
    return false;
  }
  try {
    std::string from = sender != nullptr ? sender : "";
    if (sendSuicide(from.c_str(), target)) {
      logNormal("Send message final result: ", "Success");
    } else {
      logError("Send message final result: ", "Fail");
    }
    return killProgramAfterSend(target, from);
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return false;
  }
}

bool killMainProgram() {
  return killProgramReportingSend("ORBIXKESTRELPenwrightMain.exe", "ORBIXKESTRELPenwrightMonitor.exe");
}
