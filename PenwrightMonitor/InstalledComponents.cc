#include "PenwrightMonitor/InstalledComponents.h"

#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "PenwrightUtil/FileUtil.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"

namespace monitor {

namespace {

// Installers end their one-line files with a line feed or none; the line end
// is not part of the name.
std::string withoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::u16string readCodePage950File(const std::string& path) {
  std::optional<std::string> bytes = readTextFile(utf8ToUtf16(path).c_str());
  if (!bytes) return {};
  return fromCodePage950(withoutLineEnd(*bytes)).value_or(std::u16string());
}

class Converter {
 public:
  Converter() : handle_(iconv_open("UTF-8", "CP950")) {}
  ~Converter() {
    if (ok()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

std::optional<std::u16string> fromCodePage950(const std::string& text) {
  Converter converter;
  if (!converter.ok()) return std::nullopt;
  // A code page 950 character takes at most two bytes and becomes at most
  // three bytes of UTF-8 (four for the few beyond the basic plane).
  std::vector<char> out(text.size() * 2 + 4);
  std::string input = text;
  char* in = input.data();
  size_t inLeft = input.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  if (iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
  return utf8ToUtf16(std::string_view(out.data(), out.size() - outLeft));
}

void InstalledComponents::collect(const char16_t* folder, const std::u16string& versionLabel) {
  if (folder == nullptr) {
    logNullParameter("dirn", "Util", __LINE__);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!text_.empty()) return;
  }
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  fs::recursive_directory_iterator walk(fs::path(utf16ToUtf8(folder)), fs::directory_options::skip_permission_denied,
                                        error);
  for (fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
    std::string path = walk->path().string();
    if (hasDisplayNameSuffix(path.c_str())) found.push_back(path);
  }
  // Directory order is whatever the file system keeps; a sorted list reads the same every time.
  std::sort(found.begin(), found.end());
  std::u16string lines;
  for (const std::string& path : found) {
    std::u16string name = readCodePage950File(path);
    std::string versionPath = fs::path(path).parent_path().string() + "/Version.txt";
    std::u16string version = readCodePage950File(versionPath);
    lines += name + u" " + versionLabel + version + u" \n";
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (text_.empty()) text_ = lines;
}

void InstalledComponents::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  text_.clear();
}

std::u16string InstalledComponents::text() const {
  std::lock_guard<std::mutex> guard(lock_);
  return text_;
}

}  // namespace monitor
