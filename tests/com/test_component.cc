// A component library for the runtime tests: one class, CLSID_TestComponent,
// with ITestObject. It links its own copy of the runtime, like the real
// component, so strings it returns come from another copy than the test's.
#include "tests/com/test_component.h"

#include <atomic>
#include <string>

#include "com/runtime.h"

namespace {

std::atomic<int> gLiveObjects{0};

class TestObject final : public ITestObject {
 public:
  TestObject() { ++gLiveObjects; }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITestObject) {
      AddRef();
      *object = static_cast<ITestObject*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Echo(BSTR text, BSTR* result) override {
    std::u16string answer = u"echo:";
    if (text != nullptr) answer.append(text, SysStringLen(text));
    *result = SysAllocStringLen(answer.data(), static_cast<UINT>(answer.size()));
    return *result != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~TestObject() { --gLiveObjects; }
  std::atomic<ULONG> references_{1};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT ComCreateInstance(const CLSID* clsid, const IID* iid,
                                                                            void** object) {
  if (object == nullptr || clsid == nullptr || iid == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(*clsid == CLSID_TestComponent)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* created = new TestObject();
  HRESULT result = created->QueryInterface(*iid, object);
  created->Release();
  return result;
}

extern "C" __attribute__((visibility("default"))) HRESULT ComCanUnloadNow() {
  return gLiveObjects == 0 ? S_OK : S_FALSE;
}
