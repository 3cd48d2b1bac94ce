// The Worker's command words and how a command text is matched to one.
#pragma once

#include <string>

namespace worker {

enum class CommandWord {
  kNone,
  kStart,
  kStop,
  kRestart,
  kAllStop,
  kReset,
  kMonitorStart,
  kUninstallDetect,
  kDelete,
  kKeyToByte,
  kWatchdog,
  kImportRootCertificate,
  kRemoveRootCertificate,
};

// The word the whole command text names. Plain words must equal the text,
// letters in any case; "-uninstalldetect", "-delete" and "-KeyToByte" only need
// to begin it, written exactly so.
CommandWord commandWord(const std::string& commandText);

// The service words, which concurrent runs take one after another.
bool takesCommandLock(CommandWord word);

}  // namespace worker
