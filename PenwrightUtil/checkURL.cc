#include "PenwrightUtil/checkURL.h"

#include <cstring>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"

namespace {

// std::regex recurses per input character; an origin is scheme, host and port,
// so anything this long is no browser origin and could only exhaust the stack.
constexpr size_t kMaxOriginLength = 2048;

std::recursive_mutex checkLock;
std::vector<std::string> patterns;  // entries, lower case, "*" = any run of non-blanks
bool unlocked = false;

const std::regex& urlShape() {
  static const std::regex shape(
      "^https?:\\/\\/(((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)(\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)){3})|"
      "(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-]{0,61}[a-zA-Z0-9])(\\.([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-]{0,61}"
      "[a-zA-Z0-9]))*))\\/?(:\\d+)?$",
      std::regex::ECMAScript | std::regex::icase);
  return shape;
}

std::string_view trimmed(std::string_view text) {
  static constexpr const char* kBlanks = " \t\r\n\f\v";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Whole-text wildcard match, "*" standing for any run of characters. Linear in
// practice and never worse than pattern x text: entries come from web pages, and
// a backtracking engine lets an entry like "*a*a*a*b" stall a request thread.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// One entry against the reduced origin (host, maybe with a trailing "/"): the
// entry's own trailing "/" is ignored and the origin's is optional.
bool entryAllows(std::string_view entry, std::string_view host) {
  if (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
  if (wildcardMatch(entry, host)) return true;
  return !host.empty() && host.back() == '/' && wildcardMatch(entry, host.substr(0, host.size() - 1));
}

// Scheme and slashes off, then everything from the first colon (the port).
std::string reducedOrigin(const std::string& origin) {
  static const std::regex scheme("https?:\\/\\/", std::regex::ECMAScript | std::regex::icase);
  static const std::regex port(":.*", std::regex::ECMAScript);
  std::string host = std::regex_replace(origin, scheme, "");
  return lowerCopy(std::regex_replace(host, port, ""));
}

}  // namespace

std::unique_lock<std::recursive_mutex> lockOriginCheck() { return std::unique_lock<std::recursive_mutex>(checkLock); }

void setUnlockURL(const char* domainList) {
  auto lock = lockOriginCheck();
  std::vector<std::string> built;
  try {
    std::vector<std::string> pieces;
    std::string_view list(domainList != nullptr ? domainList : "");
    size_t start = 0;
    for (;;) {
      size_t semicolon = list.find(';', start);
      std::string piece(trimmed(list.substr(start, semicolon == std::string_view::npos ? std::string_view::npos
                                                                                         : semicolon - start)));
      if (!piece.empty() && piece.front() == '.') piece.insert(piece.begin(), '*');
      if (!piece.empty() && piece.back() == '.') piece.push_back('*');
      if (!piece.empty()) pieces.push_back(std::move(piece));
      if (semicolon == std::string_view::npos) break;
      start = semicolon + 1;
    }
    logNormal("Enable url check list", "");
    unlocked = false;
    patterns.clear();
    for (const std::string& piece : pieces) {
      logNormal("Url check list: ", piece.c_str());
      patterns.push_back(lowerCopy(piece));
    }
  } catch (const std::exception& error) {
    logWarning("setUnlockURL exception: ", error.what());
  }
}

void checkUnlockDomain(const char* origin) {
  auto lock = lockOriginCheck();
  if (origin == nullptr) {
    logNullParameter("domain", "checkURL", __LINE__);
    return;
  }
  try {
    std::string text(origin);
    if (text.size() > kMaxOriginLength || !std::regex_match(text, urlShape())) {
      logWarning("[Warning] ", "Input domain is not url");
      return;
    }
    if (unlocked || patterns.empty()) return;
    logNormal("Unlock original domain input: ", origin);
    std::string host = reducedOrigin(text);
    for (const std::string& entry : patterns) {
      if (entryAllows(entry, host)) {
        unlocked = true;
        return;
      }
    }
  } catch (const std::exception& error) {
    logWarning("unlock exception: ", error.what());
  }
}

bool isUnlocked() {
  auto lock = lockOriginCheck();
  return unlocked;
}

void clearUnlockURL() {
  auto lock = lockOriginCheck();
  patterns.clear();
}

bool checkOriginAgainstList(const char* domainList, const char* origin) {
  auto lock = lockOriginCheck();
  setUnlockURL(domainList);
  checkUnlockDomain(origin);
  bool allowed = isUnlocked();
  clearUnlockURL();
  return allowed;
}
