// The message channel: how control messages travel between the suite's
// programs and what a receiving program does with them.
//
// Every send is delivered twice: as a signed message to the receiver's hidden
// window (window mode, checked with verifyMessage) and as an unsigned signal
// made by holding the per-user mutex "<To><Instruction>" for 100 ms (lock
// mode). A program that wants to be steered fills its handler slots, then runs
// two receiver threads on its channel: the window receiver (which also gets
// the desktop session's lock, unlock, connect and disconnect notifications)
// and the lock receiver, which polls the mutexes. A handler may therefore run
// on either thread, and usually runs twice for one send.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Instruction words, exactly as the programs exchange them.
inline constexpr const char* kInstructionStart = "PenwrightInstruction_Start";
inline constexpr const char* kInstructionStop = "PenwrightInstruction_Stop";
inline constexpr const char* kInstructionRestart = "PenwrightInstruction_Restart";
inline constexpr const char* kInstructionSuicide = "PenwrightInstruction_Suicide";
inline constexpr const char* kInstructionMonitorStart = "PenwrightInstruction_MonitorStart";

// Channel names and the names senders use.
inline constexpr const char* kMainChannel = "ORBIXKESTRELPenwrightMain.exe";
inline constexpr const char* kMonitorWindowName = "ORBIXKESTRELPenwrightMonitor.exe";
inline constexpr const char* kMonitorChannel = "ORBIXKESTRELMonitor";
inline constexpr const char* kWatchdogChannel = "ORBIXKESTRELPenwrightWatchdog";

// Session change codes of the window receiver's procedure.
inline constexpr int kSessionConsoleConnect = 1;
inline constexpr int kSessionConsoleDisconnect = 2;
inline constexpr int kSessionRemoteConnect = 3;
inline constexpr int kSessionRemoteDisconnect = 4;
inline constexpr int kSessionLock = 7;
inline constexpr int kSessionUnlock = 8;

// --- Handler slots and flags. Fill them before startMessageReceivers. ---

using InstructionHandler = void (*)();
void setStartFunction(InstructionHandler handler);
void setStopFunction(InstructionHandler handler);
void setRestartFunction(InstructionHandler handler);
// Called on Suicide and, for a program without a session-away flag, when the
// session is locked or disconnected.
void setFinalFunction(InstructionHandler handler);

// A program that registers a flag gets 1 on lock or disconnect and 0 on
// unlock or connect; without one, lock and disconnect end the program (its
// final function, or exit code 0 without one). nullptr unregisters.
void setSessionAwayFlag(std::atomic<uint8_t>* flag);

// Raised when a Suicide instruction arrives by window mode; ends the lock
// receiver. (The exit flag that ends both receivers is Wait.h's.)
bool suicideFlagIsSet();

// --- Session notifications. ---

// The receiver window's subscription to the desktop session's notifications;
// destroying it stops them.
class SessionEventFeed {
 public:
  virtual ~SessionEventFeed() = default;
};
// Starts the notifications, calling deliver(code) for each; nullptr when
// there are none. The utility library does not pull in the session-events
// library (the adapter links this library too), so each program that wants
// the notifications installs a starter before startMessageReceivers (see
// SessionNotifications.h). Without one the receiver runs without them.
using SessionEventStarter = std::function<std::unique_ptr<SessionEventFeed>(std::function<void(int code)> deliver)>;
void setSessionEventStarter(SessionEventStarter starter);

// --- Sending. ---

// Checks the arguments, runs sendIPCMsgWin and logs "Send message final
// result: ". False for a null From or To or an empty Instruction.
bool sendMessage(const char* kcstrInputFrom, const char* kcstrInputTo, const char* kcstrInputInstruction);

// Both deliveries. True when the lock-mode signal was given (the mutex taken
// within 100 ms and held 100 ms); the window delivery does not count.
bool sendIPCMsgWin(const char* from, const char* to, const char* instruction);

// The Main program's one send: Stop from "ORBIXKESTRELPenwrightMain.exe" to
// "ORBIXKESTRELPenwrightMonitor.exe", with the final-result line.
bool sendMainStopToMonitor();

// Makes killProgram (ProgramControl.h) send its Suicide through this channel.
// startMessageReceivers does it too; programs that only send call it at start.
void useMessageChannelForSuicide();

// --- Receiving. ---

// The name the lock receiver of channel polls. The senders address the
// Monitor as "ORBIXKESTRELPenwrightMonitor.exe" (its tray window's class),
// while the Monitor runs its receivers on "ORBIXKESTRELMonitor"; so that lock
// mode reaches it, the Monitor's lock receiver polls the name the senders use.
// Every other channel polls its own name.
const char* lockModeChannel(const char* channel);

// Starts the window receiver thread and the lock receiver thread on channel
// (at most 511 characters), logs "IPC mode: " and waits 500 ms. False when
// the channel is null or too long, or the receivers run already.
bool startMessageReceivers(const char* channel);

// Joins both receiver threads; the program raises the exit flag first
// (wakeAllWaits). Called from a receiver thread, that thread is not joined.
void stopMessageReceivers();
