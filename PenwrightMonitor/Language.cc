/*
 * Maps a locale name, lowered first, to a language code through ordered checks: Windows Chinese
 * names, then zh territory prefixes, then English names, then a ja prefix, then the English
 * default. Each choice is logged.
 */
#include "PenwrightMonitor/Language.h"

#include <initializer_list>
#include <string_view>

#include "PenwrightMonitor/Texts.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"
#include "platform/user_locale.h"

namespace monitor {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "zh_tw", "zh-tw", "zh_tw.utf-8" and "zh_tw@..." all name the territory tw.
bool hasLocalePrefix(std::string_view name, std::initializer_list<std::string_view> territories) {
  // Needs "zh", then '_' or '-', then two territory letters that either end the name or are
  // followed by '.' or '@'. For example, "zh_tw.utf-8" matches tw, while "zh_twx" matches nothing.
  if (name.size() < 5 || name.substr(0, 2) != "zh" || (name[2] != '_' && name[2] != '-')) return false;
  for (std::string_view territory : territories) {
    if (name.substr(3, 2) != territory) continue;
    if (name.size() == 5 || name[5] == '.' || name[5] == '@') return true;
  }
  return false;
}

int chosen(const char* line, const char* name, int code) {
  logNormal(line, name);
  return code;
}

}  // namespace

int languageForLocale(const std::string& localeName) {
  std::string name = lowerCopy(localeName);
  logNormal("Detect language: ", name.c_str());
  if (contains(name, "chinese")) {
    // Windows names carry the script: "chinese (simplified)_china.936" is simplified, and any
    // other Chinese name is traditional.
    if (contains(name, "simplified")) return chosen("Language: ", "Language_SimpChinese", kLanguageSimpChinese);
    return chosen("Language: ", "Language_TradChinese", kLanguageTradChinese);
  }
  if (hasLocalePrefix(name, {"tw", "hk", "mo"})) {
    return chosen("Language: ", "Language_TradChinese", kLanguageTradChinese);
  }
  if (hasLocalePrefix(name, {"cn", "sg"})) return chosen("Language: ", "Language_SimpChinese", kLanguageSimpChinese);
  if (contains(name, "english")) return chosen("Language: ", "Language_English", kLanguageEnglish);
  // Catches both "ja_jp.utf-8" and the Windows name "japanese_japan.932".
  if (name.size() >= 2 && name.compare(0, 2, "ja") == 0) {
    return chosen("Language: ", "Language_Japan", kLanguageJapanese);
  }
  return chosen("Language (default): ", "Language_English", kLanguageEnglish);
}

int detectLanguage() { return languageForLocale(platform::userLocaleName()); }

}  // namespace monitor
