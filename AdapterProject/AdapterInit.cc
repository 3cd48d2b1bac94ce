// Initialisation and release of one adapter copy: the log, the component and
// the function table.
#include "AdapterProject/AdapterInit.h"

#include <cstdlib>

#include "AdapterProject/AdapterState.h"
#include "AdapterProject/ComponentHandlers.h"
#include "PenwrightUtil/Adapter.h"
#include "PenwrightUtil/Log.h"
#include "com/runtime.h"

namespace adapter {

namespace {

char* versionHandler(const PenwrightJsonMap*) { return textResult(kAdapterVersion); }
char* releaseHandler(const PenwrightJsonMap*) { return releaseAdapter(); }

// The component's interface, or null when any step of the creation fails.
IKestrelComponent* createComponent() {
  IUnknown* unknown = nullptr;
  if (FAILED(CoCreateInstance(CLSID_KestrelComponent, nullptr, CLSCTX_ALL, IID_IUnknown,
                              reinterpret_cast<void**>(&unknown)))) {
    return nullptr;
  }
  IKestrelComponent* component = nullptr;
  if (FAILED(OleRun(unknown)) ||
      FAILED(unknown->QueryInterface(IID_IKestrelComponent, reinterpret_cast<void**>(&component)))) {
    component = nullptr;
  }
  unknown->Release();
  return component;
}

void dropComponent(AdapterState& state) {
  if (state.component != nullptr) state.component->Release();
  state.component = nullptr;
}

void freeTables(AdapterState& state) {
  if (state.table != nullptr) state.table->count = 0;
  freeFunctionTable(&state.table);
  std::free(state.componentFunctions);
  state.componentFunctions = nullptr;
  state.componentFunctionCount = 0;
}

// The table with the component functions in function-index order, their copy
// as the index list, then the system functions, sorted. False when memory ran out.
bool buildFunctionTable(AdapterState& state) {
  state.table = newFunctionTable();
  if (state.table == nullptr) return false;
  registerComponentFunctions(state.table);
  state.componentFunctions = copyFunctionList(state.table, &state.componentFunctionCount);
  if (state.componentFunctions == nullptr) return false;
  registerFunction(state.table, versionHandler, "Penwright_GetVersion");
  registerFunction(state.table, releaseHandler, "Penwright_Release");
  sortFunctionTable(state.table);
  return true;
}

}  // namespace

char* initialiseAdapter() {
  AdapterState& state = adapterState();
  if (state.initialised) return nullptr;
  if (!state.logStarted) state.logStarted = setLog(kProgramTag);
  logNormal("Init adapter: ", kProgramTag);
  logBuildStamp();

  const bool entered = SUCCEEDED(CoInitialize(nullptr));
  dropComponent(state);
  state.component = createComponent();
  if (state.component == nullptr) {
    logError("Component init error!", "");
    // Leave the apartment again, so that the retry of the next call does not
    // pile up entries that no release would balance (the runtime unloads
    // component libraries only when every entry is balanced).
    if (entered) CoUninitialize();
    return textResult("61905");
  }
  if (!buildFunctionTable(state)) {
    logMemoryFail(kUnit, __LINE__);
    freeTables(state);
    dropComponent(state);
    if (entered) CoUninitialize();
    return nullptr;  // the dispatch finds no function: "61005"
  }
  logNormal("Success enable:", "");
  logNormalNumber("\tComponent api: ", static_cast<int32_t>(state.componentFunctionCount));
  logNormalNumber("\tSystem api: ", static_cast<int32_t>(state.table->count - state.componentFunctionCount));
  state.initialised = true;
  return nullptr;
}

char* releaseAdapter() {
  AdapterState& state = adapterState();
  freeTables(state);
  if (state.initialised) {
    dropComponent(state);
    CoUninitialize();
    state.initialised = false;
  }
  logNormal("PenwrightRelease", "");
  return textResult("0");
}

}  // namespace adapter
