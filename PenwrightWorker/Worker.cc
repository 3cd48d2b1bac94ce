/*
 * Runs one Worker command line. It opens the run's log under a fresh tag, reads the command word,
 * takes the command lock for words that need it and runs their service action under it. It then
 * dispatches uninstall detection, deletion or a tool word. Uninstall detection and deletion end
 * with a delayed self-delete after the lock is released.
 */
#include "PenwrightWorker/Worker.h"

#include <cstdint>
#include <string>
#include <utility>

#include "PenwrightUtil/Command.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/SessionId.h"
#include "PenwrightUtil/UserMutex.h"
#include "PenwrightWorker/CommandWords.h"
#include "PenwrightWorker/DeleteCommand.h"
#include "PenwrightWorker/KeyToByte.h"
#include "PenwrightWorker/Retry.h"
#include "PenwrightWorker/RootCertificate.h"
#include "PenwrightWorker/ServiceCommands.h"
#include "PenwrightWorker/UninstallDetect.h"
#include "PenwrightWorker/Watchdog.h"
#include "PenwrightWorker/WorkerNames.h"

namespace {

using worker::CommandWord;

// Each try waits up to 200 ms for the lock; tryRepeatedly gets 11 tries and the 500 ms pause.
constexpr int kCommandLockTries = 11;
constexpr uint32_t kCommandLockTryMs = 200;
constexpr uint32_t kCommandLockPauseMs = 500;

UserMutex takeCommandLock() {
  UserMutex lock;
  worker::tryRepeatedly(kCommandLockTries, kCommandLockPauseMs, [&] {
    lock = lockUserMutex(worker::kCommandLockName, kCommandLockTryMs);
    return lock != nullptr;
  });
  // An empty lock when every try failed.
  return lock;
}

// The words that neither take the command lock nor end in a self-delete.
void runToolCommand(CommandWord word, const std::string& commandText, const std::string& logTag) {
  switch (word) {
    case CommandWord::kKeyToByte:
      worker::runKeyToByte(commandText);
      break;
    case CommandWord::kWatchdog:
      worker::runWatchdog(logTag);
      break;
    case CommandWord::kImportRootCertificate:
      if (!importRootCertificate()) logError("Import root CA failed ", "ECC");
      break;
    case CommandWord::kRemoveRootCertificate:
      if (!removeRootCertificate()) logError("Remove root CA failed ", "ECC");
      break;
    default:
      break;
  }
}

}  // namespace

int runWorker(const std::string& commandText) {
  // Every line of this run carries the prefix and a new session id.
  const std::string logTag = worker::kLogTagPrefix + newSessionId();
  setLog(logTag.c_str());
  logNormal("Compile time: ", __DATE__ " " __TIME__);
  logNormal("Command: ", commandText.c_str());

  const CommandWord word = worker::commandWord(commandText);
  UserMutex commandLock;
  if (worker::takesCommandLock(word)) {
    commandLock = takeCommandLock();
    if (!commandLock) {
      logNormal("Get mutex lock time out", "");
      // A timeout still exits with 0 and runs none of the word's actions.
      return 0;
    }
    worker::runServiceCommand(word);
  }

  bool deleteSelf = false;
  if (word == CommandWord::kUninstallDetect) {
    const int code = worker::runUninstallDetect(commandText, logTag);
    // A parameter error ends the run at once, keeping our file.
    if (code != 0) return code;
    deleteSelf = true;
  } else if (word == CommandWord::kDelete) {
    worker::runDeleteCommand(commandText, logTag);
    deleteSelf = true;
  } else {
    runToolCommand(word, commandText, logTag);
  }

  // Released before the self-delete is arranged; for words that take no lock it is still empty.
  unlockUserMutex(std::move(commandLock));
  // The helper waits until this run has ended, then removes our file.
  if (deleteSelf) deleteSelfLater();
  return 0;
}
