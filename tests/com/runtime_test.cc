/*
 * Tests the COM runtime in com/runtime.h: per-thread CoInitialize counting, the HRESULT
 * CoCreateInstance gives for each way creation can fail, and when a component library named in the
 * user registry file is mapped or unmapped. The fixture registers a library path for the test
 * component class and creates ITestObject instances. isLoaded probes with RTLD_NOLOAD so the probe
 * never maps the library itself. Together the tests show that the library stays while objects live
 * and goes once the last apartment in the process is left with none alive.
 */
#include "com/runtime.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "test_sandbox.h"
#include "tests/com/test_component.h"

namespace {

using penwright_test::TestSandbox;

// True while the library at path is mapped into the process.
bool isLoaded(const char* path) {
  // RTLD_NOLOAD returns a handle only for a library already mapped and adds a reference to it,
  // which the dlclose then gives back.
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

class Runtime : public ::testing::Test {
 protected:
  // The file is made 0600 because the registry ignores files that group or others can write.
  void registerLibrary(const std::string& path) {
    std::string file = com::userRegistryDirectory() + "/" + com::guidToString(CLSID_TestComponent);
    penwright_test::writeFileText(file, path + "\n");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  }
  HRESULT create(ITestObject** object) {
    return CoCreateInstance(CLSID_TestComponent, nullptr, CLSCTX_ALL, IID_ITestObject,
                            reinterpret_cast<void**>(object));
  }

  TestSandbox sandbox_{{.tag = "com-runtime", .folders = {"etc", "home"}, .privateRun = false, .logName = {}}};
};

TEST_F(Runtime, ApartmentsCountPerThread) {
  // The first call on a thread gives S_OK and repeats give S_FALSE; each call needs its own
  // CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // A new thread starts outside any apartment, so its first call is S_OK again.
  std::thread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  }).join();
  CoUninitialize();
  CoUninitialize();
  int reserved = 0;
  // A non-null reserved argument is refused and enters no apartment, so the CoUninitialize after
  // it has nothing to balance.
  EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
  CoUninitialize();  // unbalanced: ignored
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST_F(Runtime, CreationAnswers) {
  // Starting from a non-null value checks that a failing call clears the out pointer.
  ITestObject* object = reinterpret_cast<ITestObject*>(1);
  registerLibrary(COM_TEST_COMPONENT);
  // Creation needs CoInitialize on the calling thread.
  EXPECT_EQ(create(&object), CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);

  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_TestComponent, nullptr, CLSCTX_ALL, IID_ITestObject, nullptr), E_POINTER);
  EXPECT_EQ(CoCreateInstance(CLSID_TestComponent, reinterpret_cast<IUnknown*>(&object), CLSCTX_ALL, IID_ITestObject,
                             reinterpret_cast<void**>(&object)),
            CLASS_E_NOAGGREGATION);
  // A context without the in-process server gives REGDB_E_CLASSNOTREG, the same answer as the
  // unregistered class ID below.
  EXPECT_EQ(CoCreateInstance(CLSID_TestComponent, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestObject,
                             reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(IID_IDispatch, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  // The factory's own answer passes through.
  EXPECT_EQ(
      CoCreateInstance(CLSID_TestComponent, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&object)),
      E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  // A registered file that is not loadable code gives CO_E_DLLNOTFOUND.
  std::string notALibrary = sandbox_.path("plain.so");
  penwright_test::writeFileText(notALibrary, "text, not code");
  registerLibrary(notALibrary);
  EXPECT_EQ(create(&object), CO_E_DLLNOTFOUND);

  // A library that loads but lacks the factory export gives CO_E_ERRORINDLL and is unmapped again,
  // as the isLoaded check shows.
  registerLibrary(COM_TEST_NO_FACTORY);
  EXPECT_EQ(create(&object), CO_E_ERRORINDLL);
  EXPECT_FALSE(isLoaded(COM_TEST_NO_FACTORY));

  ::unlink((com::userRegistryDirectory() + "/" + com::guidToString(CLSID_TestComponent)).c_str());
  EXPECT_EQ(create(&object), REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

TEST_F(Runtime, ObjectFromTheLibraryWorksAcrossRuntimeCopies) {
  registerLibrary(COM_TEST_COMPONENT);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_TestComponent, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
      S_OK);
  // OleRun gives S_OK for the created object and E_INVALIDARG for null.
  EXPECT_EQ(OleRun(unknown), S_OK);
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
  ITestObject* object = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_ITestObject, reinterpret_cast<void**>(&object)), S_OK);
  unknown->Release();

  // The component's copy of the runtime made the string; this copy frees it.
  BSTR input = SysAllocString(u"hi");
  BSTR answer = nullptr;
  ASSERT_EQ(object->Echo(input, &answer), S_OK);
  EXPECT_EQ(std::u16string(answer), u"echo:hi");
  // "echo:hi" is seven UTF-16 units, so 14 bytes: the component wrote the same length prefix this
  // copy reads.
  EXPECT_EQ(SysStringByteLen(answer), 14u);
  com::secureFreeString(answer);
  SysFreeString(input);
  object->Release();
  CoUninitialize();
}

TEST_F(Runtime, LibraryIsUnloadedWhenTheLastApartmentIsLeft) {
  registerLibrary(COM_TEST_COMPONENT);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
  ITestObject* object = nullptr;
  ASSERT_EQ(create(&object), S_OK);
  ITestObject* second = nullptr;
  ASSERT_EQ(create(&second), S_OK);  // the library is loaded once
  second->Release();
  object->Release();
  // Releasing every object does not unmap the library; that waits until the last apartment is
  // left.
  EXPECT_TRUE(isLoaded(COM_TEST_COMPONENT));
  CoUninitialize();
  EXPECT_TRUE(isLoaded(COM_TEST_COMPONENT));  // one apartment is still open
  CoUninitialize();
  EXPECT_FALSE(isLoaded(COM_TEST_COMPONENT));
}

TEST_F(Runtime, LibraryWithLiveObjectsStaysLoaded) {
  registerLibrary(COM_TEST_COMPONENT);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ITestObject* object = nullptr;
  ASSERT_EQ(create(&object), S_OK);
  // Leaving the last apartment while an object is alive keeps the library mapped, so calls on that
  // object still work.
  CoUninitialize();
  EXPECT_TRUE(isLoaded(COM_TEST_COMPONENT));
  BSTR answer = nullptr;
  EXPECT_EQ(object->Echo(nullptr, &answer), S_OK);
  SysFreeString(answer);
  object->Release();
  // The next time the last apartment is left, the idle library goes.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
  EXPECT_FALSE(isLoaded(COM_TEST_COMPONENT));
}

TEST_F(Runtime, LeavingOnAnotherThreadBalancesTheProcess) {
  registerLibrary(COM_TEST_COMPONENT);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ITestObject* object = nullptr;
  ASSERT_EQ(create(&object), S_OK);
  object->Release();
  // CoUninitialize on a thread that never entered still balances this thread's entry, leaving the
  // process with no apartment, so the library is unmapped.
  std::thread([] { CoUninitialize(); }).join();
  EXPECT_FALSE(isLoaded(COM_TEST_COMPONENT));
  // This thread's old entry no longer counts: it is outside every apartment.
  EXPECT_EQ(create(&object), CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

}  // namespace
