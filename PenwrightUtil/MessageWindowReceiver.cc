// The window receiver: the hidden window of the channel, its procedure (the
// verified instructions and the session notifications) and its message loop.
#include <exception>
#include <memory>
#include <string>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Message.h"
#include "PenwrightUtil/MessageChannelInternal.h"
#include "PenwrightUtil/Wait.h"
#include "platform/message_window.h"

namespace message_channel {
namespace {

// The loop wakes at least this often to look at the exit flag.
constexpr uint32_t kPumpStepMs = 50;

void runInstruction(const char* word, InstructionHandler handler, const char* executeLine, const char* missingLine) {
  logNormal("Receive message: ", word);
  if (handler != nullptr) {
    logNormal(executeLine, "");
    callHandler(handler);
  } else {
    logNormal(missingLine, "");
  }
}

void handleCopyData(const std::string& data) {
  // The bytes end with the sender's zero byte; an empty record carries no text.
  MessagePtr message = parseMessage(data.empty() ? nullptr : data.c_str());
  if (!verifyMessage(message.get())) {
    logWarning("Verify PenwrightMessage fail", "");
    return;
  }
  const std::string instruction = *message->instruction;
  logNormal("Receive COPYDATA message: ", instruction.c_str());
  if (instruction == kInstructionSuicide) {
    logNormal("Receive message: ", instruction.c_str());
    raiseSuicideFlag();
    if (InstructionHandler final = finalFunction()) {
      logNormal("Execute final function", "");
      callHandler(final);
    } else {
      logNormal("Execute exit", "");
      freeMessage(std::move(message));
      endProcessNow();
    }
  } else if (instruction == kInstructionStart) {
    runInstruction(kInstructionStart, startFunction(), "Execute start function", "No start function");
  } else if (instruction == kInstructionStop) {
    runInstruction(kInstructionStop, stopFunction(), "Execute stop function", "No stop function");
  } else if (instruction == kInstructionRestart) {
    runInstruction(kInstructionRestart, restartFunction(), "Execute restart function", "No restart function");
  } else {
    logNormal("Receive UNKNOW instruction: ", instruction.c_str());
    logNormal("Receive UNKNOW message: ", message->message->c_str());
  }
  freeMessage(std::move(message));
}

void sessionConnected() {
  if (std::atomic<uint8_t>* flag = sessionAwayFlag()) {
    flag->store(0);
  } else {
    logWarning("CONNECT_HANDLER: ", "not set");
  }
}

// A program that keeps no away flag cannot wait for the session to return:
// it ends, and its keeper starts it again later.
void sessionAway() {
  if (std::atomic<uint8_t>* flag = sessionAwayFlag()) {
    flag->store(1);
    return;
  }
  logWarning("DISCONNECT_HANDLER: ", "not set");
  if (InstructionHandler final = finalFunction()) {
    callHandler(final);
  } else {
    endProcessNow();
  }
}

void handleSessionChange(uint64_t code) {
  switch (code) {
    case kSessionConsoleConnect:
      logNormal("Receive connect signal", "");
      sessionConnected();
      break;
    case kSessionConsoleDisconnect:
      logNormal("Receive disconnect signal", "");
      sessionAway();
      break;
    case kSessionRemoteConnect:
      logNormal("Receive remote connect signal", "");
      sessionConnected();
      break;
    case kSessionRemoteDisconnect:
      logNormal("Receive remote disconnect signal", "");
      sessionAway();
      break;
    case kSessionLock:
      logNormal("Receive windows lock signal", "");
      sessionAway();
      break;
    case kSessionUnlock:
      logNormal("Receive windows unlock signal", "");
      sessionConnected();
      break;
    default:
      logNormal("Receive unknow system signal: ", std::to_string(code).c_str());
      break;
  }
}

void windowProcedure(const platform::WindowMessage& message) {
  try {
    if (message.number == platform::kWmCopyData) {
      handleCopyData(message.data);
    } else if (message.number == platform::kWmWtsSessionChange) {
      handleSessionChange(message.wParam);
    }
  } catch (const std::exception& error) {
    logError("IPC message receiver exception: ", error.what());
  } catch (...) {
    logError("IPC message receiver exception: ", "unknown exception");
  }
}

// Session notifications reach the procedure through the window's own queue,
// so their handling runs on the receiver thread like every other message.
std::unique_ptr<SessionEventFeed> startSessionFeed(platform::MessageWindow& window) {
  SessionEventStarter starter = sessionEventStarter();
  if (!starter) return nullptr;
  platform::MessageWindow* target = &window;
  std::unique_ptr<SessionEventFeed> feed = starter([target](int code) {
    try {
      platform::WindowMessage message;
      message.number = platform::kWmWtsSessionChange;
      message.wParam = static_cast<uint64_t>(code);
      target->postLocal(message);
    } catch (const std::exception& error) {
      logError("Session notification lost: ", error.what());
    } catch (...) {
      logError("Session notification lost: ", "unknown exception");
    }
  });
  if (!feed) logNormal("Session notification: ", "Not available");
  return feed;
}

void logCatastrophicFailure() { logWarning("[Catastrophic failure] Start Windows API IPC message receiver: ", "Fail"); }

}  // namespace

void runWindowReceiver(const std::string& channel) {
  try {
    if (platform::windowExists(channel)) {
      logCatastrophicFailure();
      return;
    }
    std::unique_ptr<platform::MessageWindow> window = platform::MessageWindow::create(channel);
    if (!window) {
      // Another receiver may have started between the look-up and the creation.
      if (platform::windowExists(channel)) {
        logCatastrophicFailure();
      } else {
        logWarning("Start Windows API IPC message receiver: ", "Fail");
      }
      return;
    }
    logNormal("Windows API IPC message channel: ", channel.c_str());
    logNormal("Start Windows API IPC message receiver: ", "Success");
    std::unique_ptr<SessionEventFeed> feed = startSessionFeed(*window);
    const platform::WindowProcedure procedure = windowProcedure;
    while (!exitFlagIsSet()) window->pumpOne(procedure, kPumpStepMs);
    // The feed posts into the window, so it stops first.
    feed.reset();
    window.reset();
  } catch (const std::exception& error) {
    logError("Windows API IPC message receiver exception: ", error.what());
  } catch (...) {
    logError("Windows API IPC message receiver exception: ", "unknown exception");
  }
}

}  // namespace message_channel
