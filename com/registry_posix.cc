// The component registry: one small text file per class id whose first line
// names the component library. It decides which code is loaded into the
// process, so only files passing the trusted-settings rule count.
#include <sys/stat.h>

#include "com/runtime.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace com {

namespace {

constexpr const char* kRegistryFolder = "/ORBIXKESTRELPenwright/com";

// The library named by one registry file, when the file is trusted and names
// an absolute path to a regular file.
std::optional<std::string> libraryNamedBy(const std::string& registryFile) {
  std::optional<std::string> content = platform::readTrustedSettingsFile(registryFile);
  if (!content) return std::nullopt;
  std::string path = content->substr(0, content->find('\n'));
  if (!path.empty() && path.back() == '\r') path.pop_back();
  if (path.empty() || path.front() != '/') return std::nullopt;
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return path;
}

}  // namespace

std::string userRegistryDirectory() {
  std::optional<std::string> home = platform::homeDirectory();
  return home ? *home + "/.config" + kRegistryFolder : std::string();
}

std::string machineRegistryDirectory() { return platform::windowsDirectory() + kRegistryFolder; }

std::optional<std::string> registeredLibraryPath(REFCLSID clsid) {
  std::string name = guidToString(clsid);
  for (const std::string& folder : {userRegistryDirectory(), machineRegistryDirectory()}) {
    if (folder.empty()) continue;
    // A file that does not count leaves the lookup to the next folder.
    if (std::optional<std::string> library = libraryNamedBy(folder + "/" + name)) return library;
  }
  return std::nullopt;
}

}  // namespace com
