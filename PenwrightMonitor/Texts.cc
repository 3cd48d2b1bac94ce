/*
 * Holds the interface texts of four languages as constant tables, maps a language code to its
 * table, and copies one table into the shared TextTable, which readers on any thread query under a
 * mutex. Rows follow TextId order, because get indexes by the enumerator's value. The placeholders
 * between equals signs, such as ==FileName==, stay in the texts as they are, and nothing here
 * replaces them.
 */
#include "PenwrightMonitor/Texts.h"

#include "PenwrightUtil/Text.h"

namespace monitor {

namespace {

// One line naming the rights holder, the same in every language; the name
// itself is a setting of the build (=Publisher=).
#define PUBLISHER_LINE u"Copyright (C) =Publisher=. All rights reserved. \n"

using Table = std::array<const char16_t*, static_cast<size_t>(TextId::kCount)>;

// Rows in the order of TextId.
constexpr Table kTradChinese = {
    u"=InstallerVersion=" PUBLISHER_LINE,
    u"已啟動",
    u"已關閉",
    u"開啟記錄功能",
    u"關閉記錄功能",
    u"啟動",
    u"停止",
    u"重新啟動",
    u"重新啟動(系統管理員)",
    u"關於",
    u"紀錄",
    u"語言",
    u"離開",
    u"繁體中文",
    u"英文",
    u"日文",
    u"簡體中文",
    u"系統提示",
    u"螢幕截圖",
    u"已成功輸出 ==FileName== 至桌面",
    u"已重新啟動",
    u"全部離開",
    u"關閉除錯模式",
    u"開啟除錯模式",
    u"版本：",
    u"已安裝元件：\n",
    u"切換至",
    u"=InstallerVersion==PenwrightName= 主程式版本：=ServerVersion= \nMonitor 版本：=MonitorVersion= \n" PUBLISHER_LINE,
    u"清除暫存資料",
    u"偵測到新版本，請問要更新嗎?",
    u"檢查更新",
    u"自動檢查更新",
    u"目前為最新版本",
    u"開機時自動啟動",
    u"企業用戶設定",
};

constexpr Table kSimpChinese = {
    u"=InstallerVersion=" PUBLISHER_LINE,
    u"已启动",
    u"已关闭",
    u"开启记录功能",
    u"关闭记录功能",
    u"启动",
    u"停止",
    u"重新启动",
    u"重新启动(系统管理员)",
    u"关于",
    u"纪录",
    u"語言",
    u"退出",
    u"繁体中文",
    u"英文",
    u"日文",
    u"简体中文",
    u"系统提示",
    u"萤幕截图",
    u"已成功輸出 ==FileName== 至桌面",
    u"已重新启动",
    u"全部退出",
    u"关闭除错模式",
    u"开启除错模式",
    u"版本：",
    u"已安装元件：\n",
    u"切换至",
    u"=InstallerVersion==PenwrightName= 主程式版本：=ServerVersion= \nMonitor 版本：=MonitorVersion= \n" PUBLISHER_LINE,
    u"清除暂存资料",
    u"侦测到新版本，请问要更新吗?",
    u"检查更新",
    u"检查更新",
    u"目前为最新版本",
    u"开机时自动启动",
    u"企业用户设定",
};

constexpr Table kEnglish = {
    u"=InstallerVersion=" PUBLISHER_LINE,
    u"turned on",
    u"turned off",
    u"Start logging",
    u"Stop logging",
    u"Start",
    u"Stop",
    u"Restart",
    u"Restart(Administrator)",
    u"About",
    u"Log",
    u"Language",
    u"Quit",
    u"TradChinese",
    u"English",
    u"Japanese",
    u"SimpChinese",
    u"System hint",
    u"Screenshots",
    u"Output ==FileName== to desktop success",
    u"already restarted",
    u"All quit",
    u"Turn off debug mode",
    u"Turn on debug mode",
    u"Version:",
    u"Installed component:\n",
    u"Switch to ",
    u"=InstallerVersion==PenwrightName= program version: =ServerVersion= \nMonitor version: =MonitorVersion= \n" PUBLISHER_LINE,
    u"Clear temporary data",
    u"New version detected. Would you like to update?",
    u"Check for updates",
    u"Automatically check for updates",
    u"It is the latest version",
    u"Run at startup",
    u"Business users settings",
};

constexpr Table kJapanese = {
    u"=InstallerVersion=" PUBLISHER_LINE,
    u"起動している",
    u"停止している",
    u"ログ機能を起動する",
    u"ログ機能を停止する",
    u"起動する",
    u"停止する",
    u"再起動する",
    u"再起動する(システム管理者)",
    u"バージョン情報",
    u"ログ",
    u"語言",
    u"中止",
    u"繁体字中国語",
    u"英語",
    u"日本語",
    u"簡体字中国語",
    u"システムメッセージ",
    u"スクリーンショット",
    u"デスクトップに ==FileName== を出力完了",
    u"再起動している",
    u"全部中止",
    u"デバッグモードを停止する",
    u"デバッグモードを起動する",
    u"バージョン：",
    u"インストールされているメンバー：\n",
    u"に切り替え",
    u"=InstallerVersion==PenwrightName= プログラムバージョン：=ServerVersion= \nMonitor バージョン：=MonitorVersion= \n" PUBLISHER_LINE,
    u"一時的なデータを消去する",
    u"新しいバージョンが検出されました。更新しますか？",
    u"アップデートを確認",
    u"アップデートを確認",
    u"現在の最新バージョン",
    u"起動時に自動的に実行する",
    u"ビジネスユーザー設定",
};

#undef PUBLISHER_LINE

}  // namespace

// A code is a language exactly when textsOf has a table for it, so only 1, 2, 4 and 8 pass. For
// example, 3 returns false because the switch has no case for it.
bool isLanguageCode(int code) { return textsOf(code) != nullptr; }

// The pointer refers to a static constexpr table, so it stays valid for the whole program and the
// caller never frees it.
const Table* textsOf(int language) {
  switch (language) {
    case kLanguageTradChinese:
      return &kTradChinese;
    case kLanguageEnglish:
      return &kEnglish;
    case kLanguageJapanese:
      return &kJapanese;
    case kLanguageSimpChinese:
      return &kSimpChinese;
    default:
      return nullptr;
  }
}

// An unknown code returns false before the lock is taken, and the previous texts stay in place.
// Each row is copied and cut to kTextLimit (511) UTF-16 units, so a 600-unit row keeps its first
// 511. The lock is held for the whole fill, so a reader never sees a mix of two languages.
bool TextTable::load(int language) {
  const Table* table = textsOf(language);
  if (table == nullptr) return false;
  std::lock_guard<std::mutex> guard(lock_);
  for (size_t i = 0; i < texts_.size(); ++i) {
    std::u16string text = (*table)[i];
    if (text.size() > kTextLimit) text.resize(kTextLimit);
    texts_[i] = std::move(text);
  }
  return true;
}

// Returns a copy made under the lock, so the caller's string stays valid while another thread
// loads a different language. Before any successful load, every text is empty.
std::u16string TextTable::get(TextId id) const {
  std::lock_guard<std::mutex> guard(lock_);
  return texts_[static_cast<size_t>(id)];
}

// Converts the copy that get returns, so the conversion runs outside the lock.
std::string TextTable::getUtf8(TextId id) const { return utf16ToUtf8(get(id)); }

}  // namespace monitor
