// The adapter's exported entry points. This first form answers the two system
// functions (version and release); the component functions are not registered
// yet, so every other name answers "61005" (no function of that name).
#include <cstdlib>
#include <cstring>
#include <new>

#include "PenwrightUtil/AdapterEntry.h"
#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/Log.h"

namespace {

constexpr const char* kUnit = "AdapterProject";
constexpr const char* kAdapterVersion = "1,1,22,718";

// A result text from the process-wide heap, which the service frees.
char* newResult(const char* text) {
  char* copy = strdup(text);
  if (copy == nullptr) logToolMemoryFail(__LINE__);
  return copy;
}

char* runFunction(const char* name) {
  if (strcasecmp(name, "Penwright_GetVersion") == 0) return newResult(kAdapterVersion);
  if (strcasecmp(name, "Penwright_Release") == 0) return newResult("0");
  return newResult("61005");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) char* callJsonMapMethod(const PenwrightJsonMap* map,
                                                                          const char* functionName) {
  try {
    logNormal("Into json map adapter: ", "ORBIXQXKESTRELATLAdapter");
    if (map == nullptr) {
      logNullParameter("JsonMap", kUnit, __LINE__);
      return newResult("");
    }
    if (functionName == nullptr) {
      logNullParameter("FunctionName", kUnit, __LINE__);
      return newResult("");
    }
    return runFunction(functionName);
  } catch (...) {
    return newResult("61011");
  }
}

extern "C" __attribute__((visibility("default"))) char* callMethod(const char* requestText) {
  try {
    logNormal("Into adapter: ", "ORBIXQXKESTRELATLAdapter");
    if (requestText == nullptr) {
      logNullParameter("JSONObj", kUnit, __LINE__);
      return newResult("");
    }
    PenwrightJsonMap* map = parseJsonMap(requestText);
    if (map == nullptr) {
      logMemoryFail(kUnit, __LINE__);
      return newResult("");
    }
    SecureText name = getJsonValue(map, "FunctionName");
    char* result;
    if (!name) {
      logWarning("Function name is null", "");
      result = newResult("61005");
    } else {
      result = runFunction(name.c_str());
    }
    freeJsonMap(&map);
    return result;
  } catch (...) {
    return newResult("61011");
  }
}
