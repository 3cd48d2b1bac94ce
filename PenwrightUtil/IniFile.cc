// Reader for one key of an ini file in the suite's historical dialect.
//
// Lines are taken whole, so the tail of a long line is never mistaken for a
// section header or a key line, and a value that does not fit the caller's
// buffer is reported as INI_VALUE_TOO_LONG instead of being cut short.
#include "PenwrightUtil/IniFile.h"

#include <string_view>

#include "platform/files.h"

namespace {

// Longest line, without its line feed, that may be a section header while the
// section is searched for.
constexpr size_t kSearchLineLimit = 255;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  return text.substr(i);
}

std::string_view trim(std::string_view text) {
  text = trimLeft(text);
  size_t end = text.size();
  while (end > 0 && isBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// True when line is a section header: first non-blank "[", last non-blank "]".
// name receives the text between them, trimmed.
bool sectionHeader(std::string_view line, std::string_view* name) {
  std::string_view t = trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  *name = trim(t.substr(1, t.size() - 2));
  return true;
}

// The value part of a key line: trailing line ends removed, then a quoted value
// reduced to the text between its first and last quote of the same kind.
std::string_view valueOf(std::string_view rest) {
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
  std::string_view t = trimLeft(rest);
  if (!t.empty() && (t.front() == '"' || t.front() == '\'')) {
    size_t last = t.rfind(t.front());
    if (last > 0) return t.substr(1, last - 1);
  }
  return rest;
}

// Hands out the file's lines one by one, each without its line feed and cut at
// the first NUL (the text of a line ends there, as it always has).
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view whole = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    *line = whole.substr(0, whole.find('\0'));
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

int readIniValue(const std::string& path, const char* section, const char* key, size_t bufferSize,
                 std::string* value) {
  // Only a file of the user or root that nobody else may change is read, so that
  // another local user cannot choose the settings (and with them the log file).
  std::optional<std::string> text = platform::readTrustedSettingsFile(path);
  if (!text) return INI_CANNOT_OPEN;
  if (section == nullptr) return INI_NO_SECTION;

  LineReader lines(*text);
  std::string_view line;
  std::string_view name;
  bool inSection = false;
  while (lines.next(&line)) {
    if (line.size() <= kSearchLineLimit && sectionHeader(line, &name) && equalNoCase(name, section)) {
      inSection = true;
      break;
    }
  }
  if (!inSection) return INI_NO_SECTION;
  if (key == nullptr) return INI_NO_KEY;

  const std::string_view keyName(key);
  while (lines.next(&line)) {
    if (sectionHeader(line, &name)) break;
    std::string_view t = trimLeft(line);
    if (!t.empty() && t.front() == ';') continue;
    if (t.size() <= keyName.size() || t[keyName.size()] != '=' ||
        !equalNoCase(t.substr(0, keyName.size()), keyName)) {
      continue;
    }
    std::string_view found = valueOf(t.substr(keyName.size() + 1));
    // The value and its terminating NUL must fit the caller's buffer.
    if (found.size() >= bufferSize) return INI_VALUE_TOO_LONG;
    if (value != nullptr) value->assign(found);
    return INI_OK;
  }
  return INI_NO_KEY;
}
