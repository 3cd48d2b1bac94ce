// The list of installed components the About box shows: every
// "DisplayName.txt" below a folder with the "Version.txt" beside it, both
// written in code page 950 by the installers.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace monitor {

// text converted from code page 950 to UTF-16 (iconv); none when it is not
// valid code page 950.
std::optional<std::u16string> fromCodePage950(const std::string& text);

class InstalledComponents {
 public:
  // Walks folder (null: the shared null-parameter warning naming dirn) and
  // appends "<name> <versionLabel><version> \n" for every component, but
  // only while the text is still empty. A folder that cannot be listed adds
  // nothing.
  void collect(const char16_t* folder, const std::u16string& versionLabel);
  void clear();
  std::u16string text() const;

 private:
  mutable std::mutex lock_;
  std::u16string text_;
};

}  // namespace monitor
