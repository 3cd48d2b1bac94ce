// Pieces of the GTK desktop shell that need no display, kept apart so that
// they can be tested on their own. Internal to platform/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_shell.h"

namespace platform::desktop {

// The PNG picture of an icon resource (101 start, 104 running, 105 stopped);
// any other id gets the start picture.
std::string_view iconPng(int iconId);

// The icon's file name without ".png", as the tray host looks it up in the
// icon folder: "penwright-101" and so on.
std::string iconName(int iconId);

// The language tag under which text is drawn, so Han characters take Chinese
// or Japanese shapes as the text needs whatever the locale: "ja" when the text
// has kana, for other Han text the default language when it is Chinese, else
// "zh-tw"; empty for text without either.
std::string languageTagFor(std::string_view text, std::string_view defaultLanguage);

// True when two menu models would show the same menu.
bool sameMenu(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b);

}  // namespace platform::desktop
