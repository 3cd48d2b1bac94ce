// The Monitor's interface texts in its four languages.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>

namespace monitor {

// Language codes.
inline constexpr int kLanguageTradChinese = 1;
inline constexpr int kLanguageEnglish = 2;
inline constexpr int kLanguageJapanese = 4;
inline constexpr int kLanguageSimpChinese = 8;

enum class TextId : size_t {
  kShortAbout,
  kServiceTurnedOn,
  kServiceTurnedOff,
  kStartLogging,
  kStopLogging,
  kMenuStart,
  kMenuStop,
  kMenuRestart,
  kRestartAsAdministrator,
  kMenuAbout,
  kLog,
  kMenuLanguage,
  kMenuQuit,
  kTradChinese,
  kEnglish,
  kJapanese,
  kSimpChinese,
  kMenuSystemHint,
  kMenuScreenshots,
  kScreenshotSaved,
  kServiceRestarted,
  kAllQuit,
  kTurnOffDebugMode,
  kTurnOnDebugMode,
  kVersionLabel,
  kInstalledComponents,
  kSwitchTo,
  kFullAbout,
  kClearTemporaryData,
  kNewVersionQuestion,
  kCheckForUpdates,
  kAutomaticUpdateCheck,
  kLatestVersion,
  kRunAtStartup,
  kBusinessSettings,
  kCount,
};

// Longest text, in UTF-16 units.
inline constexpr size_t kTextLimit = 511;

// True for the four language codes.
bool isLanguageCode(int code);

// The table for one language; nullptr for any other code.
const std::array<const char16_t*, static_cast<size_t>(TextId::kCount)>* textsOf(int language);

// The current table, shared by the main thread and the watcher threads.
class TextTable {
 public:
  // Fills every text for language; any other code leaves the texts as they are.
  // True when the table was filled.
  bool load(int language);
  std::u16string get(TextId id) const;
  std::string getUtf8(TextId id) const;

 private:
  mutable std::mutex lock_;
  std::array<std::u16string, static_cast<size_t>(TextId::kCount)> texts_;
};

}  // namespace monitor
