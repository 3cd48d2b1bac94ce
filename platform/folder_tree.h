// Whole folders: listing the files of one folder and removing a folder with
// everything in it (the stand-ins for "del" and "rmdir /s /q").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Names of the entries directly in folder that are not folders (files and
// links), unsorted. nullopt when the folder cannot be opened.
std::optional<std::vector<std::string>> listFolderFiles(const std::string& folder);

// Removes path and, when it is a folder, everything below it. Links are
// removed, never followed (a link to a folder outside stays untouched on the
// other side). True when nothing is left at path, also when nothing was there.
bool removeFolderTree(const std::string& path);

}  // namespace platform
