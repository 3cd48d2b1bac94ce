// The text table, language detection, the About text's placeholders and the
// installed-components list read in code page 950.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PenwrightMonitor/AboutText.h"
#include "PenwrightMonitor/InstalledComponents.h"
#include "PenwrightMonitor/Language.h"
#include "PenwrightMonitor/Texts.h"
#include "PenwrightUtil/Text.h"
#include "platform/user_locale.h"
#include "test_sandbox.h"

namespace {

using monitor::TextId;
using penwright_test::writeFileText;

// Codes 1, 2, 4 and 8 must each load and fill every TextId below kCount with a non-empty text no
// longer than kTextLimit.
TEST(Texts, EveryLanguageFillsEveryRowAndOtherCodesChangeNothing) {
  for (int language : {1, 2, 4, 8}) {
    monitor::TextTable table;
    ASSERT_TRUE(table.load(language));
    for (size_t i = 0; i < static_cast<size_t>(TextId::kCount); ++i) {
      EXPECT_FALSE(table.get(static_cast<TextId>(i)).empty()) << "language " << language << " row " << i;
      EXPECT_LE(table.get(static_cast<TextId>(i)).size(), monitor::kTextLimit);
    }
  }
  monitor::TextTable table;
  ASSERT_TRUE(table.load(monitor::kLanguageJapanese));
  // A failed load keeps the table loaded before it, so getUtf8 still gives the Japanese text for
  // Quit.
  for (int code : {0, 3, 16, -1}) EXPECT_FALSE(table.load(code));
  EXPECT_EQ(table.getUtf8(TextId::kMenuQuit), "中止");
}

// One TextId with its expected UTF-8 text in each of the four languages.
struct Row {
  TextId id;
  const char* trad;
  const char* simp;
  const char* english;
  const char* japanese;
};

class TextRowTest : public ::testing::TestWithParam<Row> {};

TEST_P(TextRowTest, MatchesTheTable) {
  const Row& row = GetParam();
  monitor::TextTable table;
  // Maps each language code to its column. One table is reloaded for each language, so every load
  // must replace the previous texts.
  const std::pair<int, const char*> languages[] = {{1, row.trad}, {8, row.simp}, {2, row.english}, {4, row.japanese}};
  for (const auto& [code, text] : languages) {
    ASSERT_TRUE(table.load(code));
    EXPECT_EQ(table.getUtf8(row.id), text) << "language " << code;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, TextRowTest,
    ::testing::Values(
        Row{TextId::kServiceTurnedOn, "已啟動", "已启动", "turned on", "起動している"},
        Row{TextId::kServiceTurnedOff, "已關閉", "已关闭", "turned off", "停止している"},
        Row{TextId::kMenuRestart, "重新啟動", "重新启动", "Restart", "再起動する"},
        Row{TextId::kRestartAsAdministrator, "重新啟動(系統管理員)", "重新启动(系统管理员)", "Restart(Administrator)",
            "再起動する(システム管理者)"},
        Row{TextId::kMenuAbout, "關於", "关于", "About", "バージョン情報"},
        Row{TextId::kMenuLanguage, "語言", "語言", "Language", "語言"},
        Row{TextId::kMenuQuit, "離開", "退出", "Quit", "中止"},
        Row{TextId::kTradChinese, "繁體中文", "繁体中文", "TradChinese", "繁体字中国語"},
        Row{TextId::kSimpChinese, "簡體中文", "简体中文", "SimpChinese", "簡体字中国語"},
        Row{TextId::kMenuSystemHint, "系統提示", "系统提示", "System hint", "システムメッセージ"},
        Row{TextId::kMenuScreenshots, "螢幕截圖", "萤幕截图", "Screenshots", "スクリーンショット"},
        Row{TextId::kScreenshotSaved, "已成功輸出 ==FileName== 至桌面", "已成功輸出 ==FileName== 至桌面",
            "Output ==FileName== to desktop success", "デスクトップに ==FileName== を出力完了"},
        Row{TextId::kServiceRestarted, "已重新啟動", "已重新启动", "already restarted", "再起動している"},
        Row{TextId::kTurnOnDebugMode, "開啟除錯模式", "开启除错模式", "Turn on debug mode", "デバッグモードを起動する"},
        Row{TextId::kVersionLabel, "版本：", "版本：", "Version:", "バージョン："},
        Row{TextId::kInstalledComponents, "已安裝元件：\n", "已安装元件：\n", "Installed component:\n",
            "インストールされているメンバー：\n"},
        Row{TextId::kSwitchTo, "切換至", "切换至", "Switch to ", "に切り替え"},
        Row{TextId::kAutomaticUpdateCheck, "自動檢查更新", "检查更新", "Automatically check for updates",
            "アップデートを確認"},
        Row{TextId::kBusinessSettings, "企業用戶設定", "企业用户设定", "Business users settings", "ビジネスユーザー設定"}));

TEST(AboutText, PlaceholdersAreFilledAndComponentsCannotBringInNewOnes) {
  monitor::TextTable table;
  ASSERT_TRUE(table.load(monitor::kLanguageEnglish));
  // The second argument is inserted as it is. Its own "=ServerVersion=" stays literal, so
  // placeholders are not looked for again inside the inserted text.
  std::u16string text = monitor::fillAboutText(table.get(TextId::kFullAbout), u"=ServerVersion= x \n");
  EXPECT_EQ(utf16ToUtf8(text),
            "=ServerVersion= x \nORBIXKESTRELPenwright program version: 1.0.23.1214 \nMonitor version: 1.0.20.0309 \n"
            "Copyright (C) ORBIXKESTREL. All rights reserved. \n");
  // The expected year is a constant, so the fill does not depend on the clock.
  EXPECT_EQ(utf16ToUtf8(monitor::fillAboutText(u"=ThisYear=", u"")), "2024");
}

// A locale name, the language code expected for it, and the log line that must name the choice.
struct LocaleCase {
  const char* locale;
  int language;
  const char* logLine;
};

class LanguageDetectionTest : public ::testing::TestWithParam<LocaleCase> {
 protected:
  // gtest builds a new fixture for each parameter, so each case logs into a sandbox of its own.
  penwright_test::TestSandbox sandbox{{.tag = "language", .logName = std::string("language")}};
};

TEST_P(LanguageDetectionTest, MapsTheLocaleNameAndLogsTheChoice) {
  const LocaleCase& c = GetParam();
  ASSERT_TRUE(sandbox.startLog("LanguageTest"));
  EXPECT_EQ(monitor::languageForLocale(c.locale), c.language);
  // The detection line is logged with the locale name lower-cased.
  EXPECT_EQ(sandbox.logCount(std::string("Detect language: ") + lowerCopy(c.locale)), 1u);
  EXPECT_EQ(sandbox.logCount(c.logLine), 1u) << sandbox.logText();
}

// Region-based names pick the language: "zh_TW.UTF-8" gives 1 and "zh_SG.GBK" gives 8.
// Windows-style names such as "Chinese (Simplified)_China.936" map too. "zh", "zh_TWN", "C" and ""
// fall back to English (2) and log the "(default)" line, so a bare or longer region code does not
// count as a match.
INSTANTIATE_TEST_SUITE_P(
    Monitor, LanguageDetectionTest,
    ::testing::Values(LocaleCase{"zh_TW.UTF-8", 1, "Language: Language_TradChinese"},
                      LocaleCase{"zh_HK.UTF-8", 1, "Language: Language_TradChinese"},
                      LocaleCase{"zh_MO", 1, "Language: Language_TradChinese"},
                      LocaleCase{"zh_CN.UTF-8", 8, "Language: Language_SimpChinese"},
                      LocaleCase{"zh_SG.GBK", 8, "Language: Language_SimpChinese"},
                      LocaleCase{"Chinese (Simplified)_China.936", 8, "Language: Language_SimpChinese"},
                      LocaleCase{"Chinese (Traditional)_Taiwan.950", 1, "Language: Language_TradChinese"},
                      LocaleCase{"English_United States.1252", 2, "Language: Language_English"},
                      LocaleCase{"ja_JP.UTF-8", 4, "Language: Language_Japan"},
                      LocaleCase{"de_DE.UTF-8", 2, "Language (default): Language_English"},
                      LocaleCase{"zh", 2, "Language (default): Language_English"},
                      LocaleCase{"zh_TWN", 2, "Language (default): Language_English"},
                      LocaleCase{"C", 2, "Language (default): Language_English"},
                      LocaleCase{"", 2, "Language (default): Language_English"}));

TEST(UserLocale, TheRequestedNameCountsEvenWhenTheLocaleIsNotInstalled) {
  ::setenv("LC_ALL", "zh_TW.UTF-8", 1);
  // Only the requested name in LC_ALL is read, so detection works even on a system without that
  // locale.
  EXPECT_EQ(monitor::detectLanguage(), monitor::kLanguageTradChinese);
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  EXPECT_EQ(platform::userLocaleName(), "ja_JP.UTF-8");
  ::unsetenv("LC_ALL");
}

TEST(InstalledComponents, ReadsCodePage950NamesBesideTheirVersionsOnce) {
  penwright_test::SandboxOptions options;
  options.tag = "components";
  penwright_test::TestSandbox sandbox(options);
  // "元件" and "測試" in code page 950.
  writeFileText(sandbox.path("data/a/DisplayName.txt"), "\xA4\xB8\xA5\xF3\n");
  writeFileText(sandbox.path("data/a/Version.txt"), "1.0.0.1");
  writeFileText(sandbox.path("data/b/deeper/KestrelDisplayName.txt"), "\xB4\xFA\xB8\xD5");
  writeFileText(sandbox.path("data/b/deeper/Version.txt"), "2.0");
  writeFileText(sandbox.path("data/c/DisplayName.txt"), "NoVersion");
  writeFileText(sandbox.path("data/c/displayname.txt.bak"), "ignored");

  monitor::InstalledComponents components;
  components.collect(utf8ToUtf16(sandbox.path("data")).c_str(), u"Version:");
  EXPECT_EQ(utf16ToUtf8(components.text()),
            "元件 Version:1.0.0.1 \n測試 Version:2.0 \nNoVersion Version: \n");

  // Filled once: a second folder adds nothing until the text is cleared.
  writeFileText(sandbox.path("other/DisplayName.txt"), "Other");
  components.collect(utf8ToUtf16(sandbox.path("other")).c_str(), u"Version:");
  EXPECT_EQ(components.text().find(u"Other"), std::u16string::npos);
  // After clear(), a missing folder and a null folder each add nothing, and the next real folder
  // fills the text again.
  components.clear();
  components.collect(utf8ToUtf16(sandbox.path("missing")).c_str(), u"Version:");
  components.collect(nullptr, u"Version:");
  EXPECT_TRUE(components.text().empty());
  components.collect(utf8ToUtf16(sandbox.path("other")).c_str(), u"Version:");
  EXPECT_EQ(utf16ToUtf8(components.text()), "Other Version: \n");
}

TEST(InstalledComponents, CodePage950Conversion) {
  // Double-byte characters are converted and ASCII passes through unchanged.
  EXPECT_EQ(monitor::fromCodePage950("\xA4\xA4\xA4\xE5 ABC"), std::u16string(u"中文 ABC"));
  EXPECT_FALSE(monitor::fromCodePage950("\xA4").has_value());  // cut in the middle of a character
}

}  // namespace
