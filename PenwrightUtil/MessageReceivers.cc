// Starting and stopping the two receiver threads of a program's channel.
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/MessageChannelInternal.h"
#include "PenwrightUtil/OsInfo.h"

using message_channel::kMaxNameLength;
using message_channel::kUnit;

namespace {

// Gives the window receiver time to open its window before the program goes on.
constexpr auto kStartWait = std::chrono::milliseconds(500);

std::mutex receiversLock;
std::thread windowThread;
std::thread lockThread;

void joinUnlessSelf(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    logError("stopMessageReceivers: ", "called from a receiver thread");
    return;
  }
  thread.join();
}

}  // namespace

bool startMessageReceivers(const char* channel) {
  if (channel == nullptr) {
    logNullParameter("channel", kUnit, __LINE__);
    return false;
  }
  if (std::strlen(channel) > kMaxNameLength) {
    logWarning("Start IPC message receivers: ", "Channel name too long");
    return false;
  }
  try {
    std::lock_guard<std::mutex> lock(receiversLock);
    if (windowThread.joinable() || lockThread.joinable()) {
      logWarning("Start IPC message receivers: ", "Already running");
      return false;
    }
    useMessageChannelForSuicide();
    std::string name = channel;
    windowThread = std::thread([name] { message_channel::runWindowReceiver(name); });
    lockThread = std::thread([name] { message_channel::runLockReceiver(name.c_str()); });
  } catch (const std::exception& error) {
    // A thread that did start keeps running and is joined at stop.
    logError("Start IPC message receivers: ", error.what());
    return false;
  }
  if ((getOsFlags() & kOsWindowsXP) != 0) {
    logNormal("IPC mode: ", "Windows API mode");
  } else {
    logNormal("IPC mode: ", "Cross platform + Windows API mode");
    std::this_thread::sleep_for(kStartWait);
  }
  return true;
}

void stopMessageReceivers() {
  std::lock_guard<std::mutex> lock(receiversLock);
  joinUnlessSelf(windowThread);
  joinUnlessSelf(lockThread);
}
