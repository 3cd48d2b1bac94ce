#include "PenwrightUtil/OsInfo.h"

#include <array>

namespace {

// Version bits from 0x1 upwards and their names.
constexpr std::array<const char*, 16> kOsNames = {
    "WindowsXP",         "WindowsXPx64",        "WindowsServer2003",   "WindowsHomeServer",
    "WindowsServer2003R2", "WindowsVista",      "WindowsServer2008",   "WindowsServer2008R2",
    "Windows7",          "WindowsServer2012",   "Windows8",            "WindowsServer2012R2",
    "Windows8.1",        "WindowsServer2016",   "Windows10",           "Windows11",
};

}  // namespace

uint32_t getOsFlags() {
  // No Windows version is recognised here; callers take 0 as "unknown system".
  return 0;
}

std::string getOsName(uint32_t flags) {
  for (size_t bit = 0; bit < kOsNames.size(); ++bit) {
    if (flags & (1u << bit)) return kOsNames[bit];
  }
  return "UnknowOS";
}
