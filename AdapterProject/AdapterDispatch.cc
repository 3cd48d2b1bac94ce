// Finding the handler of a call: by the page's function index when it names
// the same function, else by name.
#include <strings.h>

#include "AdapterProject/AdapterInit.h"
#include "AdapterProject/AdapterState.h"
#include "PenwrightUtil/Adapter.h"
#include "PenwrightUtil/Log.h"

namespace adapter {

namespace {

constexpr int32_t kReleaseIndex = -3;
constexpr int32_t kVersionIndex = -1;

}  // namespace

char* dispatchFunction(const PenwrightJsonMap* map, const char* name) {
  if (map == nullptr) {
    logNullParameter("JsonMap", kUnit, __LINE__);
    return nullptr;
  }
  if (name == nullptr) {
    logNullParameter("FunctionName", kUnit, __LINE__);
    return nullptr;
  }
  const AdapterState& state = adapterState();
  int32_t index = getJsonNumber(map, "PenwrightFunctionIndex");
  logNormalNumber("FunctionIndex: ", index);
  // The two negative indexes are answered before the name is checked, so any name works with them;
  // other negatives fall through to the name search.
  if (index == kReleaseIndex) return releaseAdapter();
  if (index == kVersionIndex) return textResult(kAdapterVersion);

  // After the tables are freed the count is 0, so every index goes to the name search; with 124
  // functions, index 124 is out of range.
  if (index < 0 || static_cast<uint32_t>(index) >= state.componentFunctionCount) {
    logWarning("FunctionIndex: ", "Out of range");
  } else {
    const AdapterFunction& listed = state.componentFunctions[index];
    // strcasecmp ignores case, so index 14 with the name "capisign" runs CAPISign.
    if (strcasecmp(listed.name, name) == 0) return listed.handler(map);
    logWarning("PenwrightFunctionIndex is not match with adapter", "");
    logWarning("FunctionName from web: ", name);
    logWarning("FunctionName in adapter: ", listed.name);
  }
  logWarning("FunctionIndex mode: ", "Fail");
  logNormal("Function search name mode: ", name);
  // The table also holds Penwright_GetVersion and Penwright_Release, so those two are found by
  // name as well.
  if (AdapterHandler handler = findFunction(state.table, name)) return handler(map);
  logWarning("Function name does not match: ", name);
  return textResult("61005");
}

}  // namespace adapter
