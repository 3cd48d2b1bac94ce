// Operating-system version flags: one version bit plus one architecture bit.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t kOsWindowsXP = 0x1;
inline constexpr uint32_t kOsWindows10 = 0x4000;
inline constexpr uint32_t kOsWindows11 = 0x8000;
inline constexpr uint32_t kOsArch32 = 0x100000;
inline constexpr uint32_t kOsArch64 = 0x200000;

// The version flags of the running system; 0 when the version is not one of the
// known Windows versions, which is always the case on this platform.
uint32_t getOsFlags();

// Name of the lowest version bit set in flags, or "UnknowOS" when none is.
std::string getOsName(uint32_t flags);
