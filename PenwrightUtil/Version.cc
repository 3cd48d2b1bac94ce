/*
 * Compares two version texts numerically, piece by piece. Each text has its blank part dropped and
 * commas turned into dots, then is split on dots, and each piece is converted to an int. The first
 * piece that differs decides the result. A different piece count, a piece that is not a number or
 * a number out of range gives 3 with an Error line, and so does exhausted memory.
 */
#include "PenwrightUtil/Version.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"

namespace {

// Invalid means no digits could be read at all; Range means strtol overflowed or the value does
// not fit an int.
enum class PieceError { None, Invalid, Range };

// Blank handling as the version texts of installers are written: the blank and
// as many characters as its position plus one go (so "1.2.3 beta" keeps "1.2.3").
std::string dropBlankPart(std::string text) {
  size_t blank = text.find(' ');
  if (blank != std::string::npos) text.erase(blank, blank + 1);
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  return text;
}

// Decimal conversion of one piece as atoi-like parsing reads it: leading white
// space and a sign allowed, trailing non-digits ignored.
PieceError parsePiece(const std::string& piece, int& value) {
  const char* begin = piece.c_str();
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(begin, &end, 10);
  // A piece with no leading digit, such as "beta", ends here, while "1a" is read as 1.
  if (end == begin) return PieceError::Invalid;
  // errno is cleared above, so ERANGE can only come from this call; the int bounds matter where
  // long is wider than int, so "3000000000" parses as a long but is Range.
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return PieceError::Range;
  value = static_cast<int>(parsed);
  return PieceError::None;
}

// Converts every piece or none: the first bad piece logs, stores 3 in result and ends the parse,
// and result is left untouched on success.
std::optional<std::vector<int>> parseVersion(const std::vector<std::string>& pieces, int& result) {
  std::vector<int> numbers;
  numbers.reserve(pieces.size());
  for (const std::string& piece : pieces) {
    int value = 0;
    switch (parsePiece(piece, value)) {
      case PieceError::Invalid:
        logError("invalid version format", "");
        result = 3;
        return std::nullopt;
      case PieceError::Range:
        logError("version out of range", "");
        result = 3;
        return std::nullopt;
      case PieceError::None:
        numbers.push_back(value);
        break;
    }
  }
  return numbers;
}

}  // namespace

int compareVersion(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 61001;
  try {
    std::vector<std::string> piecesA = splitAny(dropBlankPart(a), ".");
    std::vector<std::string> piecesB = splitAny(dropBlankPart(b), ".");
    // Checked before any parsing, so "1.2" against "1.2.0" gives 3, not equal.
    if (piecesA.size() != piecesB.size()) {
      logError("both versions have different formats", "");
      return 3;
    }
    int result = 0;
    auto numbersA = parseVersion(piecesA, result);
    if (!numbersA) return result;
    auto numbersB = parseVersion(piecesB, result);
    if (!numbersB) return result;
    // Both vectors have the same length here; pieces compare as ints, so "1.10" is higher than
    // "1.9".
    for (size_t i = 0; i < numbersA->size(); ++i) {
      if ((*numbersA)[i] < (*numbersB)[i]) return -1;
      if ((*numbersA)[i] > (*numbersB)[i]) return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return 3;
  }
}
