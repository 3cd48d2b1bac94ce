// Pieces shared by the map's own source files; not for callers of the map.
#pragma once

#include <cstddef>

#include "PenwrightUtil/Json.h"

namespace json_internal {

inline constexpr const char* kUnit = "Json";

// malloc'd copy of length bytes plus a NUL; reports the Tool memory failure.
char* copyText(const char* text, size_t length);
// Wipes a malloc'd text and frees it.
void wipeAndFree(char* text);
// Sorts slots 0 to count-1 by key; keys comparing equal keep their order.
void sortEntries(PenwrightJsonMap* map);

}  // namespace json_internal
