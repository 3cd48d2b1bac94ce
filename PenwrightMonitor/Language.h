// Choosing the display language from the user's locale.
#pragma once

#include <string>

namespace monitor {

// The language code for a locale name, logging "Detect language: " and the
// choice. Windows names ("Chinese (Simplified)_China.936") and Linux names
// ("zh_CN.UTF-8") are both understood: zh_TW, zh_HK and zh_MO are traditional
// Chinese, zh_CN and zh_SG simplified, ja Japanese, anything else English.
int languageForLocale(const std::string& localeName);

// languageForLocale of the user's default locale. Not stored: every start
// detects again.
int detectLanguage();

}  // namespace monitor
