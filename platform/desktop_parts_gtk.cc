/*
 * Display-free helpers for the GTK tray: the embedded PNG and the file name for each icon id, the
 * Pango language tag for Han text, and a deep comparison of menu models so that an unchanged menu
 * keeps its items.
 */
#include "platform/desktop_gtk_internal.h"

#include <glib.h>

#include "platform/desktop_icon_data.h"

namespace platform::desktop {

std::string_view iconPng(int iconId) {
  switch (iconId) {
    case 104:
      return {reinterpret_cast<const char*>(kIconRunningPng), sizeof kIconRunningPng};
    case 105:
      return {reinterpret_cast<const char*>(kIconStoppedPng), sizeof kIconStoppedPng};
    default:
      return {reinterpret_cast<const char*>(kIconStartPng), sizeof kIconStartPng};
  }
}

std::string iconName(int iconId) {
  switch (iconId) {
    case 104:
    case 105:
      return "penwright-" + std::to_string(iconId);
    default:
      return "penwright-101";
  }
}

std::string languageTagFor(std::string_view text, std::string_view defaultLanguage) {
  bool han = false;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    gunichar c = g_utf8_get_char_validated(at, end - at);
    // -1 marks an invalid sequence and -2 a sequence cut off at the end; the scan stops, and the
    // tag then rests on the characters before it.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break;  // not UTF-8: no tag
    // Kana anywhere wins at once: Han text that also holds hiragana gives "ja" whatever the
    // default is.
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF)) return "ja";  // hiragana, katakana
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF)) han = true;
    at = g_utf8_next_char(at);
  }
  if (!han) return {};
  // Han without kana: a default of "zh-cn" is returned as it is, while "en" gives "zh-tw".
  if (defaultLanguage.size() >= 2 && defaultLanguage.substr(0, 2) == "zh") return std::string(defaultLanguage);
  return "zh-tw";
}

bool sameMenu(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const MenuEntry& x = a[i];
    const MenuEntry& y = b[i];
    if (x.kind != y.kind || x.command != y.command || x.text != y.text || x.checkable != y.checkable ||
        x.checked != y.checked || !sameMenu(x.children, y.children)) {
      return false;
    }
  }
  return true;
}

}  // namespace platform::desktop
