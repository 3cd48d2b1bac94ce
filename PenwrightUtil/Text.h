// Text helpers shared by every program: conversions between UTF-8 and UTF-16,
// copies, replacing, splitting, and small parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 <-> UTF-16. Invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Last error of parseDecimal / parseHex: 0, 61003 (no number or out of range), 61004 (null text).
int32_t getParseError();

// Whole-text conversion like strtol in base 10 / 16 (white space, sign, "0x" for hex).
int32_t parseDecimal(const char* text);
int32_t parseHex(const char* text);

// True when text begins with prefix (a null prefix matches, a null text does not).
bool startsWithText(const char* text, const char* prefix);

// True when text is longer than 14 characters and ends in "DisplayName.txt".
bool hasDisplayNameSuffix(const char* text);

// A 16-character field with text right-aligned; nullopt for a null text or one
// longer than 16 characters.
std::optional<std::string> rightAlign16(const char* text);

// Every non-overlapping occurrence of search replaced, left to right. nullopt
// for a null text. A null search or replacement counts as empty; an empty search
// returns the text unchanged.
std::optional<std::string> replaceAll(const char* text, const char* search, const char* replacement);
std::optional<std::u16string> replaceAllWide(const char16_t* text, const char16_t* search,
                                             const char16_t* replacement);

// Pieces between "/" separators, empty ones included; a null or empty text gives none.
std::vector<std::string> splitPath(const char* text);

// Non-empty pieces between any of the separator characters.
std::vector<std::string> splitAny(std::string_view text, std::string_view separators);

// Copy with ASCII letters in lower case.
std::string lowerCopy(std::string_view text);

// Raw value of key in a flat JSON object (keys compared in lower case, \" undone).
std::optional<std::string> extractJsonField(const char* json, const char* key);
