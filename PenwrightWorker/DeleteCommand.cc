#include "PenwrightWorker/DeleteCommand.h"

#include <cstdint>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightWorker/CommandText.h"
#include "PenwrightWorker/Retry.h"
#include "PenwrightWorker/UninstallerProcess.h"
#include "platform/files.h"

namespace worker {
namespace {

constexpr int kUninstallerLooks = 30;
constexpr uint32_t kAfterUninstallerMs = 200;
constexpr int kRemoveTries = 11;
constexpr uint32_t kRemovePauseMs = 500;
constexpr char kSeparator = '/';

std::string withoutTrailingSeparators(std::string path) {
  const size_t last = path.find_last_not_of(kSeparator);
  path.erase(last == std::string::npos ? 0 : last + 1);
  return path;
}

// The folder holding path; empty when none is left to remove (a single
// relative name, or one right below the root), which ends the walk instead of
// trying the removed name again.
std::string parentOf(const std::string& path) {
  const size_t separator = path.rfind(kSeparator);
  if (separator == std::string::npos) return {};
  return withoutTrailingSeparators(path.substr(0, separator));
}

bool removeRepeatedly(bool (*remove)(const std::string&), const std::string& path) {
  return tryRepeatedly(kRemoveTries, kRemovePauseMs, [&] { return remove(path); });
}

void logRemoved(const std::string& path) { logNormal(("Delete " + path + " success").c_str(), ""); }

std::string gaveUpLine(const std::string& path) { return "Delete " + path + " retry too many times"; }

// Removes the folder and then each parent, up to the first that cannot go
// (normally the first one that is not empty).
void removeFolders(std::string path) {
  while (!path.empty()) {
    if (!removeRepeatedly(platform::removeEmptyFolder, path)) {
      logNormal(gaveUpLine(path).c_str(), "");
      return;
    }
    logRemoved(path);
    path = parentOf(path);
  }
}

bool isTooLong(const std::string& path) { return utf8ToUtf16(path).size() > kMaxDeletePathLength; }

}  // namespace

void runDeleteCommand(const std::string& commandText, const std::string& logTag) {
  logNormal("Delete area", "");
  logNormal("Start", "");
  const std::string argumentText = textAfterFirstBlank(commandText);
  logNormal("CmdLine: ", argumentText.c_str());
  // The 8-bit text is the path: file names here are bytes, so it is used as
  // given rather than through a conversion that could change it. A caller
  // may write Windows separators, which stand for "/".
  const std::string unquoted = replaceAll(argumentText.c_str(), "\"", "").value_or("");
  const std::string path = replaceAll(unquoted.c_str(), "\\", "/").value_or("");
  const std::string linePrefix = "[" + logTag + "] ";
  const std::string inputLine = linePrefix + "Input: ";
  if (isTooLong(path)) {
    logError(inputLine.c_str(), "Path of 512 characters or more refused, nothing deleted");
    return;
  }
  if (path.empty()) {
    logError(inputLine.c_str(), "No path given, nothing deleted");
    return;
  }
  logNormal(inputLine.c_str(), unquoted.c_str());

  waitForUninstaller(kUninstallerLooks, kAfterUninstallerMs,
                     [&] { logNormal(linePrefix.c_str(), "NSIS uninstaller is running, wait"); });

  const size_t last = path.find_last_of("/.");
  if (last != std::string::npos && path[last] == kSeparator) {
    logNormal("Folder mode", "");
    removeFolders(withoutTrailingSeparators(path));
    return;
  }
  if (last != std::string::npos) logNormal("File mode", "");
  if (!removeRepeatedly(platform::removeExistingFile, path)) {
    logError(gaveUpLine(path).c_str(), "");
    logError("Try too many times", "");
    return;
  }
  logRemoved(path);
  logNormal(linePrefix.c_str(), "Folder mode");
  removeFolders(parentOf(path));
}

}  // namespace worker
