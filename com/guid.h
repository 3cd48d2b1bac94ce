// Globally unique identifiers: class and interface ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

bool operator==(const GUID& a, const GUID& b);
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

namespace com {
// "{C55E212B-0F1B-4C91-BB31-5345E9D246D4}": braces, upper-case hex.
std::string guidToString(const GUID& id);
// Accepts exactly the braced form above in either letter case; nullopt otherwise.
std::optional<GUID> guidFromString(const std::string& text);
}  // namespace com

// The identifiers every object knows.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
