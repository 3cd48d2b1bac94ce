// Well-known folders of the suite as UTF-16 paths, and the process-wide paths
// the programs fill at start-up. Results longer than the 260-character buffers
// the programs use are refused (none), never cut.
#pragma once

#include <optional>
#include <string>

// Common application data folder + "/" + name (name may be null: the folder and
// a "/"). Also kept as the process-wide copy path. None (and an Error line)
// when the folder cannot be found.
std::optional<std::u16string> getCopyPath(const char* name);

// The Worker's variant: the folder "ORBIXKESTRELPenwright" there.
std::optional<std::u16string> getWorkerCopyPath();

// The process-wide copy path kept by the last successful getCopyPath (empty before).
std::u16string keptCopyPath();

// Folder of the running program.
std::optional<std::u16string> getModuleDirectory();

// The user's private temporary folder, ending in "/". None (and a console line)
// when it cannot be found.
std::optional<std::u16string> getUserTempPath();

// The machine-wide settings folder (where Windows keeps its own folder).
std::optional<std::u16string> getWindowsDirectoryCopy();

// The user's desktop folder.
std::optional<std::u16string> getDesktopFolder();
std::optional<std::string> getDesktopFolderNarrow();

// The process-wide folder path that makeDirectories walks (filled by the Monitor).
void setFolderPath(std::u16string path);

// Creates every folder along the folder path: the text before each "/" or "\"
// (new folders are private to the user; existing ones are fine). False when one
// cannot be made.
bool makeDirectories();
