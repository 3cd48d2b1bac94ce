/*
 * Decides what follows an uninstaller run. runUninstallDetect checks the argument text, splits it
 * into program paths with uninstallArguments and waits for the uninstaller to end. It then lists
 * every file below the Worker's folder and, separately, only the names ending in ".so". In both
 * lists it counts the paths that contain ".so" past the folder prefix. Differing counts send
 * MonitorStart to the Monitor; equal counts, or a failed library listing, run the first program
 * silently and delete the copy folder's libraries.
 */
#include "PenwrightWorker/UninstallDetect.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/MessageChannel.h"
#include "PenwrightUtil/Paths.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightWorker/CommandText.h"
#include "PenwrightWorker/ProgramStart.h"
#include "PenwrightWorker/UninstallerProcess.h"
#include "platform/files.h"
#include "platform/folder_tree.h"

namespace worker {
namespace {

// Upper bound, in bytes, for the text after the command word.
constexpr size_t kMaxArgumentBytes = 511;
// Passed to waitForUninstaller: at most 32 one-second looks, then 1000 ms more to settle.
constexpr int kUninstallerLooks = 32;
constexpr uint32_t kAfterUninstallerMs = 1000;
constexpr std::string_view kLibrarySuffix = ".so";

// True for any name ending in ".so", ".so" itself included; shorter names are false.
bool isLibraryName(std::string_view name) {
  return name.size() >= kLibrarySuffix.size() && name.substr(name.size() - kLibrarySuffix.size()) == kLibrarySuffix;
}

// Only the part below the Worker's folder counts: the folder's own path may
// well contain ".so" (a ".sources" folder in it, say).
size_t countLibraryPaths(const std::vector<std::string>& paths, size_t folderLength) {
  size_t count = 0;
  for (const std::string& path : paths) {
    // The search starts at folderLength. For folder "/opt/a.sources" (14 bytes),
    // "/opt/a.sources/b.txt" is searched only in "/b.txt" and is not counted.
    if (path.find(kLibrarySuffix, folderLength) != std::string::npos) ++count;
  }
  return count;
}

void logArguments(const std::vector<std::string>& arguments) {
  logNormalNumber("SplitLength: ", static_cast<int32_t>(arguments.size()));
  for (size_t i = 0; i < arguments.size(); ++i) {
    logNormal("argv", ("[" + std::to_string(i) + "] = " + arguments[i]).c_str());
  }
}

// Removes the libraries directly in the copy folder, hidden ones included;
// its subfolders are left alone.
void removeCopiedLibraries() {
  std::optional<std::u16string> copyFolder = getWorkerCopyPath();
  // No copy folder, or a listing that fails, leaves everything in place; a failed delete only
  // warns and the remaining libraries are still tried.
  if (!copyFolder) return;
  const std::string folder = utf16ToUtf8(*copyFolder);
  std::optional<std::vector<std::string>> names = platform::listFolderFiles(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!isLibraryName(name)) continue;
    const std::string path = folder + "/" + name;
    if (!platform::removeFile(path)) logWarning("Delete library failed: ", path.c_str());
  }
}

void confirmRemoval(const std::string& uninstallProgram) {
  logNormal("->", "Unstall");
  // The program gets "/S" and is not waited for, so the libraries are removed while it may still
  // be running.
  startWithoutWaiting({utf8ToUtf16(uninstallProgram), u"/S"});
  removeCopiedLibraries();
}

}  // namespace

// Example: "C:\Program Files\a.exe C:\b.exe" splits into three pieces and yields two arguments,
// "C:\Program Files\a.exe" and "C:\b.exe".
std::vector<std::string> uninstallArguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::string current;
  for (const std::string& piece : splitAny(text, " ")) {
    if (!current.empty()) current += ' ';
    current += piece;
    if (piece.find(".exe") != std::string::npos) {
      arguments.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) arguments.push_back(std::move(current));
  return arguments;
}

int runUninstallDetect(const std::string& commandText, const std::string& logTag) {
  logNormal("Uninstall detect area", "");
  // The command word itself is dropped; only its arguments are checked and split.
  const std::string argumentText = textAfterFirstBlank(commandText);
  if (argumentText.size() > kMaxArgumentBytes) {
    // Cutting could leave a different program path behind, which would then run.
    logError("CmdLine: ", "Too long");
    logWarning("Penwright uninstall detect: ", "Parameter error");
    return kParameterError;
  }
  logNormal("CmdLine: ", argumentText.c_str());
  // Logs the raw piece count; logArguments logs the joined argument count again under the same
  // label.
  logNormalNumber("SplitLength: ", static_cast<int32_t>(splitAny(argumentText, " ").size()));
  const std::vector<std::string> arguments = uninstallArguments(argumentText);
  logArguments(arguments);
  // Only arguments[0] is used below; the second path just has to be present.
  if (arguments.size() != 2) {
    logWarning("Penwright uninstall detect: ", "Parameter error");
    return kParameterError;
  }

  waitForUninstaller(kUninstallerLooks, kAfterUninstallerMs);

  std::optional<std::u16string> workerFolder = getModuleDirectory();
  const std::string folder = workerFolder ? utf16ToUtf8(*workerFolder) : std::string();
  std::optional<std::vector<std::string>> total =
      workerFolder ? platform::listFilesBelow(folder, [](std::string_view) { return true; }) : std::nullopt;
  // An unknown module folder also lands here: nothing is removed and the Monitor is not told.
  if (!total) {
    logWarning("TotolFileList: ", "Detect error");
    return 0;
  }
  std::optional<std::vector<std::string>> main = platform::listFilesBelow(folder, isLibraryName);
  if (!main) {
    logWarning("MainFileList: ", "Detect error");
    logWarning("MainFileList: ", "Uninstall mode");
    confirmRemoval(arguments[0]);
    return 0;
  }

  const size_t totalCount = countLibraryPaths(*total, folder.size());
  const size_t mainCount = countLibraryPaths(*main, folder.size());
  const std::string result = "TotolSize = " + std::to_string(totalCount) + " MainSize = " + std::to_string(mainCount);
  logNormal("Uninstall detect result: ", result.c_str());
  if (totalCount != mainCount) {
    logNormal("->", "MonitorStart");
    sendIPCMsgWin(logTag.c_str(), kMonitorWindowName, kInstructionMonitorStart);
    return 0;
  }
  confirmRemoval(arguments[0]);
  return 0;
}

}  // namespace worker
