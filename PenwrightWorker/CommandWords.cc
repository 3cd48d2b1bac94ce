/*
 * Maps a command text to a CommandWord. The plain words must match the whole text exactly, with
 * letters in any case; the prefix words are then checked, case-sensitively, against the start of
 * the text. takesCommandLock picks out the service words.
 */
#include "PenwrightWorker/CommandWords.h"

#include "PenwrightUtil/Text.h"

namespace worker {
namespace {

struct Word {
  const char* text;
  CommandWord word;
};

// Compared with the lower-cased command text.
constexpr Word kPlainWords[] = {
    {"-start", CommandWord::kStart},
    {"-stop", CommandWord::kStop},
    {"-restart", CommandWord::kRestart},
    {"-allstop", CommandWord::kAllStop},
    {"-reset", CommandWord::kReset},
    {"-monitorstart", CommandWord::kMonitorStart},
    {"-watchdog", CommandWord::kWatchdog},
    {"-importrootcacert", CommandWord::kImportRootCertificate},
    {"-removerootcacert", CommandWord::kRemoveRootCertificate},
};

// Matched against the original text, not the lowered one, so "-KeyToByte" must keep its capitals.
constexpr Word kPrefixWords[] = {
    {"-uninstalldetect", CommandWord::kUninstallDetect},
    {"-delete", CommandWord::kDelete},
    {"-KeyToByte", CommandWord::kKeyToByte},
};

}  // namespace

CommandWord commandWord(const std::string& commandText) {
  const std::string lowered = lowerCopy(commandText);
  for (const Word& plain : kPlainWords) {
    if (lowered == plain.text) return plain.word;
  }
  // Reached only when no plain word equals the whole text; "-deletex" counts as kDelete too.
  for (const Word& prefix : kPrefixWords) {
    if (startsWithText(commandText.c_str(), prefix.text)) return prefix.word;
  }
  return CommandWord::kNone;
}

// kWatchdog, the two certificate words, the prefix words and kNone answer false.
bool takesCommandLock(CommandWord word) {
  switch (word) {
    case CommandWord::kStart:
    case CommandWord::kStop:
    case CommandWord::kRestart:
    case CommandWord::kAllStop:
    case CommandWord::kReset:
    case CommandWord::kMonitorStart:
      return true;
    default:
      return false;
  }
}

}  // namespace worker
