// The display-free pieces of the GTK shell: language tags and menu comparison.
#include <gtest/gtest.h>

#include "platform/desktop_gtk_internal.h"

namespace {

using platform::MenuEntry;
using platform::desktop::languageTagFor;
using platform::desktop::sameMenu;

TEST(DesktopLanguageTag, FollowsTheScriptOfTheText) {
  struct Case {
    const char* text;
    const char* defaultLanguage;
    const char* tag;
  };
  const Case cases[] = {
      {"Start", "en-us", ""},
      {"", "zh-tw", ""},
      {"重新啟動", "en-us", "zh-tw"},       // Han only, foreign locale: traditional shapes
      {"重新启动", "zh-cn", "zh-cn"},       // a Chinese locale keeps its own shapes
      {"再起動する", "zh-tw", "ja"},        // kana make it Japanese
      {"スクリーンショット", "c", "ja"},
      {"ORBIXKESTRELPenwright 已啟動", "c", "zh-tw"},
      {"\xff\xfe broken", "zh-tw", ""},     // not UTF-8: no tag, no crash
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languageTagFor(c.text, c.defaultLanguage), c.tag) << c.text;
  }
}

TEST(DesktopMenuModel, SameMenuComparesEveryShownField) {
  MenuEntry item;
  item.command = 61004;
  item.text = "About";
  MenuEntry sub;
  sub.kind = MenuEntry::Kind::kSubmenu;
  sub.text = "Language";
  sub.children = {item};
  const std::vector<MenuEntry> base = {item, sub};
  EXPECT_TRUE(sameMenu(base, base));
  EXPECT_FALSE(sameMenu(base, {item}));

  auto changed = [&](auto edit) {
    std::vector<MenuEntry> copy = base;
    edit(copy);
    return sameMenu(base, copy);
  };
  EXPECT_FALSE(changed([](auto& m) { m[0].text = "Quit"; }));
  EXPECT_FALSE(changed([](auto& m) { m[0].command = 1; }));
  EXPECT_FALSE(changed([](auto& m) { m[0].checkable = true; }));
  EXPECT_FALSE(changed([](auto& m) { m[0].checked = true; }));
  EXPECT_FALSE(changed([](auto& m) { m[0].kind = MenuEntry::Kind::kSeparator; }));
  EXPECT_FALSE(changed([](auto& m) { m[1].children[0].checked = true; }));
  EXPECT_FALSE(changed([](auto& m) { m[1].children.clear(); }));
}

}  // namespace
