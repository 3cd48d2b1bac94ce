// How a command text is matched to a word: plain words in any letter case,
// the prefix words only as written, and which words take the command lock.
#include <gtest/gtest.h>

#include <string>

#include "PenwrightWorker/CommandWords.h"

namespace {

using worker::CommandWord;
using worker::commandWord;

struct Case {
  const char* text;
  CommandWord word;
};

TEST(CommandWordsTest, MatchesTheWordsAsTheirRulesSay) {
  const Case cases[] = {
      {"-start", CommandWord::kStart},
      {"-START", CommandWord::kStart},
      {"-Stop", CommandWord::kStop},
      {"-reStart", CommandWord::kRestart},
      {"-ALLSTOP", CommandWord::kAllStop},
      {"-Reset", CommandWord::kReset},
      {"-MonitorStart", CommandWord::kMonitorStart},
      {"-WatchDog", CommandWord::kWatchdog},
      {"-importRootCACert", CommandWord::kImportRootCertificate},
      {"-IMPORTROOTCACERT", CommandWord::kImportRootCertificate},
      {"-removeRootCACert", CommandWord::kRemoveRootCertificate},
      {"-removerootcacert", CommandWord::kRemoveRootCertificate},
      // Prefix words: the rest of the text is their argument, the case is exact.
      {"-uninstalldetect a.exe b.exe", CommandWord::kUninstallDetect},
      {"-delete \"/x/y z/\"", CommandWord::kDelete},
      {"-KeyToByte key_RSA.pem", CommandWord::kKeyToByte},
      {"-UNINSTALLDETECT a.exe b.exe", CommandWord::kNone},
      {"-Delete /x", CommandWord::kNone},
      {"-keytobyte key.pem", CommandWord::kNone},
      // Plain words must be the whole text.
      {"-start now", CommandWord::kNone},
      {" -start", CommandWord::kNone},
      {"-starts", CommandWord::kNone},
      {"-watchdog x", CommandWord::kNone},
      {"", CommandWord::kNone},
      {"start", CommandWord::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(commandWord(c.text), c.word) << '"' << c.text << '"';
}

TEST(CommandWordsTest, OnlyTheServiceWordsTakeTheCommandLock) {
  for (CommandWord word : {CommandWord::kStart, CommandWord::kStop, CommandWord::kRestart, CommandWord::kAllStop,
                           CommandWord::kReset, CommandWord::kMonitorStart}) {
    EXPECT_TRUE(worker::takesCommandLock(word)) << static_cast<int>(word);
  }
  for (CommandWord word :
       {CommandWord::kNone, CommandWord::kUninstallDetect, CommandWord::kDelete, CommandWord::kKeyToByte,
        CommandWord::kWatchdog, CommandWord::kImportRootCertificate, CommandWord::kRemoveRootCertificate}) {
    EXPECT_FALSE(worker::takesCommandLock(word)) << static_cast<int>(word);
  }
}

}  // namespace
