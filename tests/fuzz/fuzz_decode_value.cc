// Value decoding over a map built from the input. The input is split at NUL
// bytes into: the raw value, a share secret, and then flag names and values
// taken in pairs (a flag byte picks which suffix, so every flag combination is
// reachable).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/ValueDecode.h"

namespace {

const char* const kSuffixes[] = {"_PenwrightEncryptFlag", "_PenwrightFlag", "_PenwrightSlashFlag",
                                 "_PenwrightBase64Flag", "_PenwrightHide"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < size && fields.size() < 12; ++i) {
    if (data[i] == 0) {
      fields.emplace_back();
    } else {
      fields.back() += static_cast<char>(data[i]);
    }
  }
  auto* map = static_cast<PenwrightJsonMap*>(calloc(1, sizeof(PenwrightJsonMap)));
  if (map == nullptr) return 0;
  setJsonValue(map, "K", fields[0].c_str());
  if (fields.size() > 1) setJsonValue(map, "Penwright_share_secret", fields[1].c_str());
  for (size_t i = 2; i + 1 < fields.size(); i += 2) {
    unsigned pick = fields[i].empty() ? 0 : static_cast<unsigned char>(fields[i][0]);
    std::string flagKey = std::string("k") + kSuffixes[pick % 5];
    setJsonValue(map, flagKey.c_str(), fields[i + 1].c_str());
  }
  SecureText decoded = getJsonValue(map, "K");
  SecureText direct = decodeJsonValue(map, "k", fields[0].c_str());
  if (static_cast<bool>(decoded) != static_cast<bool>(direct)) __builtin_trap();
  if (decoded && decoded.view() != direct.view()) __builtin_trap();
  getJsonBool(map, "K");
  getJsonNumber(map, "K");
  displayParameters(map);
  freeJsonMap(&map);
  return 0;
}
