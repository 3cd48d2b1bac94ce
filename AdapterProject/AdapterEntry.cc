// The two exported entry points the service binds by name. Everything else in
// the library is hidden.
#include "PenwrightUtil/AdapterEntry.h"

#include <cstdlib>
#include <memory>
#include <type_traits>

#include "AdapterProject/AdapterInit.h"
#include "AdapterProject/AdapterState.h"
#include "PenwrightUtil/Adapter.h"
#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/Log.h"

namespace {

using adapter::kProgramTag;
using adapter::kUnit;

// The answer when a call ends without a result; never null unless even one byte cannot be had.
char* orEmpty(char* result) { return result != nullptr ? result : textResult(""); }

// An exception that escaped everything below: the call fails as a component failure would.
char* escapedFailure() noexcept {
  logError("Adapter exception at entry point", "");  // the log wrappers never throw
  return textResult("61011");
}

struct MapRelease {
  void operator()(PenwrightJsonMap* map) const { freeJsonMap(&map); }
};

// Each session's copy is unloaded when its session ends: the copy's log state
// goes with it (the service releases every session before it exits).
__attribute__((destructor)) void releaseLogAtUnload() { logReleaseState(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) char* callMethod(const char* requestText) {
  try {
    logNormal("Into adapter: ", kProgramTag);
    adapter::logBuildStamp();
    if (requestText == nullptr) {
      logNullParameter("JSONObj", kUnit, __LINE__);
      return textResult("");
    }
    std::unique_ptr<PenwrightJsonMap, MapRelease> map(parseJsonMap(requestText));
    if (!map) {
      logMemoryFail(kUnit, __LINE__);
      return textResult("");
    }
    displayParameters(map.get());
    SecureText name = getJsonValue(map.get(), "FunctionName");
    if (!name) {
      logWarning("Function name is null", "");
      return textResult("61005");
    }
    if (char* refused = adapter::initialiseAdapter()) return refused;
    return orEmpty(adapter::dispatchFunction(map.get(), name.c_str()));
  } catch (...) {
    return escapedFailure();
  }
}

extern "C" __attribute__((visibility("default"))) char* callJsonMapMethod(const PenwrightJsonMap* map,
                                                                          const char* functionName) {
  try {
    logNormal("Into json map adapter: ", kProgramTag);
    adapter::logBuildStamp();
    if (map == nullptr) logNullParameter("JsonMap", kUnit, __LINE__);
    if (functionName == nullptr) logNullParameter("FunctionName", kUnit, __LINE__);
    if (map == nullptr || functionName == nullptr) return textResult("");
    if (char* refused = adapter::initialiseAdapter()) return refused;
    return orEmpty(adapter::dispatchFunction(map, functionName));
  } catch (...) {
    return escapedFailure();
  }
}

// The service binds the entry points through these types.
static_assert(std::is_same_v<decltype(&callMethod), CallMethodFn>);
static_assert(std::is_same_v<decltype(&callJsonMapMethod), CallJsonMapMethodFn>);
