// Whole folders: listing the files of one folder and removing a folder with
// everything in it (the stand-ins for "del" and "rmdir /s /q").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Names of the entries directly in folder that are not folders (files and
// links), unsorted. nullopt when the folder cannot be opened.
std::optional<std::vector<std::string>> listFolderFiles(const std::string& folder);

// Full paths of the files below folder: the entries that are not folders and
// whose names pass accept, and the same again inside every subfolder whose
// name passes accept (the way a file search with one name pattern walks a
// tree). Links are listed, never followed. nullopt when folder itself cannot
// be opened; a subfolder that cannot be opened is skipped.
std::optional<std::vector<std::string>> listFilesBelow(const std::string& folder,
                                                       const std::function<bool(std::string_view name)>& accept);

// Removes path and, when it is a folder, everything below it. Links are
// removed, never followed (a link to a folder outside stays untouched on the
// other side). True when nothing is left at path, also when nothing was there.
bool removeFolderTree(const std::string& path);

}  // namespace platform
