/*
 * Wraps platform file calls for callers holding UTF-16 paths. Each function converts the path to
 * UTF-8 and reports an out-of-memory during conversion by logging and returning failure instead of
 * throwing.
 */
#include "PenwrightUtil/FileUtil.h"

#include <new>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"
#include "platform/files.h"

bool fileIsPresent(const char16_t* path) {
  if (path == nullptr) return false;
  try {
    return platform::fileExists(utf16ToUtf8(path));
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return false;
  }
}

bool writeTextFile(const char16_t* path, const char* text) {
  // An empty path is refused here, while the other functions pass it on to the platform call.
  if (path == nullptr || text == nullptr || *path == u'\0') return false;
  try {
    return platform::writeFile(utf16ToUtf8(path), text);
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return false;
  }
}

std::optional<std::string> readTextFile(const char16_t* path) {
  if (path == nullptr) {
    logErrorNumber("Parameter inputPath is null at Tool:", __LINE__);
    return std::nullopt;
  }
  try {
    auto content = platform::readFile(utf16ToUtf8(path));
    if (!content) {
      logWarning("Read file pointer is null", "");
      return std::nullopt;
    }
    // Files written on Windows end their lines with "\r\n"; a
    // text-mode read gives "\n", and callers compare with that.
    std::string text;
    text.reserve(content->size());
    for (size_t i = 0; i < content->size(); ++i) {
      // Only a "\r" directly followed by "\n" is dropped; a lone "\r" stays, so "a\r\nb\r" becomes
      // "a\nb\r".
      if ((*content)[i] == '\r' && i + 1 < content->size() && (*content)[i + 1] == '\n') continue;
      text += (*content)[i];
    }
    // An empty file is reported the same way as one that cannot be read.
    if (text.empty()) return std::nullopt;
    return text;
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return std::nullopt;
  }
}

bool copyFileWide(const char16_t* source, const char16_t* target) {
  if (source == nullptr || target == nullptr) {
    logErrorNumber(source == nullptr ? "Parameter inputSource is null at Tool:"
                                     : "Parameter inputTarget is null at Tool:",
                   __LINE__);
    return false;
  }
  try {
    std::string errorText;
    // Both paths are converted before the copy starts, so an allocation failure leaves no partial
    // target.
    if (platform::copyFileNoOverwrite(utf16ToUtf8(source), utf16ToUtf8(target), &errorText)) return true;
    logError("Copyfile failed: ", errorText.c_str());
    return false;
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return false;
  }
}

std::optional<std::string> PenwrightParseCert(const char16_t* path) {
  if (path == nullptr) return std::nullopt;
  try {
    auto content = platform::readFile(utf16ToUtf8(path));
    if (!content) return std::nullopt;
    std::string joined;
    joined.reserve(content->size());
    for (char c : *content) {
      // Unlike readTextFile, every "\r" and "\n" is removed, lone ones included, so "AB\r\nCD\n"
      // becomes "ABCD".
      if (c != '\r' && c != '\n') joined += c;
    }
    // The whole joined content goes to the normal log.
    logNormal("PenwrightParseCert cert: ", joined.c_str());
    return joined;
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return std::nullopt;
  }
}
