// What the adapter tests share: a sandbox with log capture and the fake
// component registered under the KESTREL class id, the fake's controls, and
// per-test copies of the adapter library loaded the way the service loads them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PenwrightUtil/AdapterEntry.h"
#include "test_sandbox.h"
#include "tests/adapter/fake_kestrel_control.h"

namespace adapter_test {

// The fake component library, held open by the test so that its record
// outlives the adapter's unloading of it.
class FakeKestrel {
 public:
  FakeKestrel();
  ~FakeKestrel();
  FakeKestrel(const FakeKestrel&) = delete;
  FakeKestrel& operator=(const FakeKestrel&) = delete;

  static std::string path();
  void reset() { reset_(); }
  void fail(const char* method, int how = 0) { fail_(method, how); }
  void outputs(int mode) { outputs_(mode); }
  void listShape(int shape) { listShape_(shape); }
  void refuseInterface(bool refuse) { refuseInterface_(refuse ? 1 : 0); }
  int liveObjects() { return liveObjects_(); }
  int created() { return created_(); }
  // Recorded calls, one entry per call: "Method(arg|arg)".
  std::vector<std::string> calls();
  // The last recorded call, or "" when there was none.
  std::string lastCall();

 private:
  void* handle_ = nullptr;
  FakeKestrelResetFn reset_ = nullptr;
  FakeKestrelFailFn fail_ = nullptr;
  FakeKestrelOutputsFn outputs_ = nullptr;
  FakeKestrelListShapeFn listShape_ = nullptr;
  FakeKestrelRefuseInterfaceFn refuseInterface_ = nullptr;
  FakeKestrelCallsFn calls_ = nullptr;
  FakeKestrelCountFn liveObjects_ = nullptr;
  FakeKestrelCountFn created_ = nullptr;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// {"key":"value",...} with quotes and backslashes escaped.
std::string jsonText(const Pairs& pairs);

// One session's copy of the adapter: the library file copied into folder under
// a name of its own and opened with dlopen, so it has its own globals.
class AdapterCopy {
 public:
  explicit AdapterCopy(const std::string& folder);
  // Releases (as the service does before unloading) and closes the copy.
  ~AdapterCopy();
  AdapterCopy(const AdapterCopy&) = delete;
  AdapterCopy& operator=(const AdapterCopy&) = delete;

  // callMethod with the JSON text of pairs; the result text.
  std::string call(const Pairs& pairs);
  std::string callText(const char* requestText);
  // callJsonMapMethod with a map parsed from pairs and the function name.
  std::string callMap(const Pairs& pairs, const char* functionName);
  // The raw entry points, for null arguments.
  CallMethodFn callMethod() const { return callMethod_; }
  CallJsonMapMethodFn callJsonMapMethod() const { return callJsonMapMethod_; }

  // Releases and closes now; true when the library is no longer mapped.
  bool unload();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  CallMethodFn callMethod_ = nullptr;
  CallJsonMapMethodFn callJsonMapMethod_ = nullptr;
};

// Takes a result text from the adapter, frees it, and hands back its copy.
std::string takeResult(char* result);

// A sandbox with the adapter's log captured, the fake registered and reset,
// and one adapter copy.
class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the registry file for CLSID_KestrelComponent naming library (0600).
  void registerComponent(const std::string& library);
  void unregisterComponent();
  std::string registryFile() const;

  // Helpers for a call by name through callJsonMapMethod.
  std::string run(const char* functionName, Pairs pairs = {}) { return adapter_->callMap(pairs, functionName); }

  std::string log() const { return sandbox_->logText(); }
  size_t logCount(std::string_view needle) const { return sandbox_->logCount(needle); }
  // True when a line of the log contains every one of the parts, in order.
  bool logHasLine(std::initializer_list<std::string_view> parts) const;

  std::unique_ptr<penwright_test::TestSandbox> sandbox_;
  FakeKestrel fake_;
  std::unique_ptr<AdapterCopy> adapter_;
};

}  // namespace adapter_test
