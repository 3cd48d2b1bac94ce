// The object itself: interfaces, reference counting, properties, the error
// state, methods not offered yet, and the provider and store methods.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "KestrelComponent/Component.h"
#include "KestrelComponent/Errors.h"
#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

TEST(KestrelObject, InterfacesAndReferenceCount) {
  long before = kestrel::KestrelObject::liveObjects();
  IKestrelComponent* component = new kestrel::KestrelObject();
  EXPECT_EQ(kestrel::KestrelObject::liveObjects(), before + 1);
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IKestrelComponent}) {
    void* object = nullptr;
    ASSERT_EQ(component->QueryInterface(*iid, &object), S_OK);
    // All three interfaces must come back as the very same pointer, so the object answers each
    // supported IID with itself. Each successful QueryInterface adds a reference, taking the count
    // from 1 to 2, so the Release right after must return 1.
    EXPECT_EQ(object, static_cast<void*>(component));
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 1u);
  }
  // The slot starts non-null so the test can tell that a refused QueryInterface sets the output to
  // null rather than leaving it as it was.
  void* object = reinterpret_cast<void*>(1);
  // An IID matching none of the three supported ones; its exact value plays no part beyond that.
  const IID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(component->QueryInterface(other, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // A null output slot is refused with E_POINTER.
  EXPECT_EQ(component->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // The count goes 1, 2, 1, 0. The last Release destroys the object, and the live-object count
  // falling back to its starting value shows it.
  EXPECT_EQ(component->AddRef(), 2u);
  EXPECT_EQ(component->Release(), 1u);
  EXPECT_EQ(component->Release(), 0u);
  EXPECT_EQ(kestrel::KestrelObject::liveObjects(), before);
}

// Dispatch and not-yet-offered methods answer E_NOTIMPL but still reset their outputs, so a caller
// never reads a stale value.
TEST(KestrelObject, DispatchAndPendingMethodsAreNotImplemented) {
  ComponentPtr component = newComponent();
  UINT count = 7;
  EXPECT_EQ(component->GetTypeInfoCount(&count), E_NOTIMPL);
  EXPECT_EQ(component->Invoke(0, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
  // The address of count is never used as a string. It only makes the slot non-null, so that
  // clearing it to null is visible.
  BSTR text = reinterpret_cast<BSTR>(&count);  // a value that must be cleared
  EXPECT_EQ(component->GetServerAuth(&text), E_NOTIMPL);
  EXPECT_EQ(text, nullptr);
  LONG number = 99;
  // number starts at 99 to show the numeric output is reset to 0 even though the method is not
  // implemented.
  EXPECT_EQ(component->CAPIExportPKCS12(nullptr, 0, 0, nullptr, nullptr, nullptr, &number), E_NOTIMPL);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(component->CAPIMultiSignEnd(0), E_NOTIMPL);
  EXPECT_EQ(component->CAPI_ReadFile(nullptr, 0, nullptr), E_NOTIMPL);
}

// Even with every input null, each call reports the null output as E_POINTER rather than some
// other argument error.
TEST(KestrelObject, NullOutputsAreRefused) {
  ComponentPtr component = newComponent();
  EXPECT_EQ(component->GetErrorCode(nullptr), E_POINTER);
  EXPECT_EQ(component->CAPISign(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), E_POINTER);
  EXPECT_EQ(component->CAPIVerify(nullptr, nullptr, nullptr, 0, 0, 0, nullptr), E_POINTER);
  EXPECT_EQ(component->get_HashAlgorithm(nullptr), E_POINTER);
  EXPECT_EQ(component->get_KeySpec(nullptr), E_POINTER);
  EXPECT_EQ(component->ListReaders(nullptr), E_POINTER);
  EXPECT_EQ(component->GetVersion(0, nullptr), E_POINTER);
}

TEST(KestrelObject, PropertiesHaveDefaultsAndKeepValues) {
  ComponentPtr component = newComponent();
  BSTR text = nullptr;
  ASSERT_EQ(component->get_HashAlgorithm(&text), S_OK);
  EXPECT_EQ(take(text), "SHA256");
  ASSERT_EQ(component->get_providerName(&text), S_OK);
  EXPECT_EQ(take(text), "");
  // Member-function pointers pair each numeric property's getter and setter with its default. One
  // loop then checks the default, writes 0x12345 and reads it back for every entry.
  struct {
    HRESULT (IKestrelComponent::*get)(LONG*);
    HRESULT (IKestrelComponent::*put)(LONG);
    LONG initial;
  } numbers[] = {{&IKestrelComponent::get_providerType, &IKestrelComponent::put_providerType, 1},
                 {&IKestrelComponent::get_KeySpec, &IKestrelComponent::put_KeySpec, 2},
                 {&IKestrelComponent::get_GenKeyFlags, &IKestrelComponent::put_GenKeyFlags, 0},
                 {&IKestrelComponent::get_DeleteRequestCert, &IKestrelComponent::put_DeleteRequestCert, 1},
                 {&IKestrelComponent::get_WriteCertToCSP, &IKestrelComponent::put_WriteCertToCSP, 1}};
  for (const auto& p : numbers) {
    LONG value = -1;
    ASSERT_EQ((component.get()->*p.get)(&value), S_OK);
    EXPECT_EQ(value, p.initial);
    ASSERT_EQ((component.get()->*p.put)(0x12345), S_OK);
    ASSERT_EQ((component.get()->*p.get)(&value), S_OK);
    EXPECT_EQ(value, 0x12345);
  }
  // String properties are stored as given. "sha-512" comes back unchanged, not normalised. The
  // non-ASCII provider name survives the round trip through the BSTR property byte for byte.
  ASSERT_EQ(component->put_HashAlgorithm(Text("sha-512")), S_OK);
  ASSERT_EQ(component->put_providerName(Text("\xE5\x8D\xA1 Token")), S_OK);
  ASSERT_EQ(component->get_HashAlgorithm(&text), S_OK);
  EXPECT_EQ(take(text), "sha-512");
  ASSERT_EQ(component->get_providerName(&text), S_OK);
  EXPECT_EQ(take(text), "\xE5\x8D\xA1 Token");
  ASSERT_EQ(component->GetVersion(0, &text), S_OK);
  EXPECT_EQ(take(text), kestrel::kComponentVersion);
  // Only the S_OK answer is checked here. What these calls change is not observed.
  EXPECT_EQ(component->SetCodePage(950), S_OK);
  EXPECT_EQ(component->ShowDebugMessage(1), S_OK);
}

TEST_F(ComponentTest, ErrorCodeStaysUntilTheNextOperation) {
  BSTR text = nullptr;
  // An unparseable certificate gives S_OK with a null result. The failure shows only through the
  // error code, kBadFormat, checked below.
  ASSERT_EQ(component_->CAPICertGetSubject(Text("bad"), 0, &text), S_OK);
  EXPECT_EQ(text, nullptr);
  // Getters, properties and other error queries do not change it.
  LONG code = 0, last = 0;
  ASSERT_EQ(component_->get_HashAlgorithm(&text), S_OK);
  SysFreeString(text);
  ASSERT_EQ(component_->put_KeySpec(1), S_OK);
  ASSERT_EQ(component_->GetVersion(0, &text), S_OK);
  SysFreeString(text);
  // Both error queries report the same stored code. Neither clears it, so asking twice gives the
  // same answer.
  ASSERT_EQ(component_->GetErrorCode(&code), S_OK);
  ASSERT_EQ(component_->getLastError(&last), S_OK);
  EXPECT_EQ(code, kestrel::kBadFormat);
  EXPECT_EQ(last, kestrel::kBadFormat);
  // The next operation replaces it, success included.
  ASSERT_EQ(component_->CAPICertGetSubject(Text(base64(pki().caDer())), 0, &text), S_OK);
  // A successful operation resets the code to 0; it does not keep the earlier kBadFormat.
  EXPECT_TRUE(take(text).has_value());
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(ComponentTest, ListReadersAnswersAnArray) {
  // pcscd may or may not run here: either way the call must come back.
  auto call = std::async(std::launch::async, [&] {
    VARIANT readers;
    HRESULT result = component_->ListReaders(&readers);
    return std::make_pair(result, readers);
  });
  // ListReaders runs on its own thread. A hang then fails the test after two minutes instead of
  // blocking the whole run.
  ASSERT_EQ(call.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "ListReaders hangs";
  auto [result, readers] = call.get();
  ASSERT_EQ(result, S_OK);
  ASSERT_EQ(readers.vt, VT_ARRAY | VT_VARIANT);
  LONG lower = 0, upper = 0;
  ASSERT_EQ(SafeArrayGetLBound(readers.parray, 1, &lower), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(readers.parray, 1, &upper), S_OK);
  LONG code = errorCode();
  // An empty array (upper bound below lower) must come with kNoReaders. Otherwise the code is 0
  // and every element is a non-empty BSTR.
  if (upper < lower) {
    EXPECT_EQ(code, kestrel::kNoReaders);
  } else {
    EXPECT_EQ(code, 0);
    for (LONG i = lower; i <= upper; ++i) {
      VARIANT element;
      ASSERT_EQ(SafeArrayGetElement(readers.parray, &i, &element), S_OK);
      EXPECT_EQ(element.vt, VT_BSTR);
      EXPECT_GT(SysStringLen(element.bstrVal), 0u);
      // SafeArrayGetElement hands back a copy of the element, so each copy is cleared here and the
      // array itself is cleared after the loop.
      VariantClear(&element);
    }
  }
  VariantClear(&readers);
}

TEST_F(ComponentTest, EnumProvidersStartsWithTheStore) {
  BSTR name = nullptr;
  ASSERT_EQ(component_->enumProviders(0, 0, &name), S_OK);
  // Index 0 is the software store.
  EXPECT_EQ(take(name), kestrel::kSoftwareProviderName);
  bool sawToken = false;
  LONG index = 1;
  // Indexes are walked upward until a null name. Running off the end sets kProviderNotFound, and
  // the token label is seen only when the token was set up.
  for (;; ++index) {
    ASSERT_EQ(component_->enumProviders(index, 0, &name), S_OK);
    std::optional<std::string> text = take(name);
    if (!text) break;
    sawToken = sawToken || *text == kTokenLabel;
  }
  EXPECT_EQ(errorCode(), kestrel::kProviderNotFound);
  EXPECT_EQ(sawToken, tokenReady());
  // A negative index yields null rather than wrapping to some entry.
  ASSERT_EQ(component_->enumProviders(-1, 0, &name), S_OK);
  EXPECT_EQ(name, nullptr);
}

TEST_F(ComponentTest, StoreQueriesAndDeletion) {
  kestrel_test::TestIdentity alice = importNew("CN=Alice,O=Penwright Tests,C=TW");
  importNew("CN=Bob,O=Penwright Tests,C=TW", "EC");
  const std::string store = kestrel::kSoftwareProviderName;

  BSTR text = nullptr;
  // Lookup ignores case: "alice" finds the certificate issued to CN=Alice.
  ASSERT_EQ(component_->CAPI_XGetUserCertificate(Text(store), Text("alice"), 0, 0, &text), S_OK);
  EXPECT_EQ(take(text), base64(alice.certificateDer));
  ASSERT_EQ(component_->CAPIUsrCertGetProvName(Text("Bob"), 0, 0, &text), S_OK);
  EXPECT_EQ(take(text), store);
  ASSERT_EQ(component_->CAPIUsrCertGetProvName(Text("Nobody"), 0, 0, &text), S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kCertNotFound);

  LONG result = -1;
  // Empty and whitespace-only names, and a null name below, are refused with kInvalidParameter
  // before any certificate is touched.
  for (const char* blank : {"", " ", "\t"}) {
    ASSERT_EQ(component_->CAPIDeleteUsrCert(Text(store), Text(blank), 0, 0, &result), S_OK);
    EXPECT_EQ(result, kestrel::kInvalidParameter) << "'" << blank << "'";
  }
  ASSERT_EQ(component_->CAPIDeleteUsrCert(Text(store), nullptr, 0, 0, &result), S_OK);
  EXPECT_EQ(result, kestrel::kInvalidParameter);
  // After the delete, Alice is gone from lookups, and a second delete reports kCertNotFound. Bob
  // stays usable, so only the named identity was removed.
  ASSERT_EQ(component_->CAPIDeleteUsrCert(Text(store), Text("Alice"), 0, 0, &result), S_OK);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(component_->CAPI_XGetUserCertificate(Text(store), Text("Alice"), 0, 0, &text), S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(errorCode(), kestrel::kCertNotFound);
  ASSERT_EQ(component_->CAPIDeleteUsrCert(Text(store), Text("Alice"), 0, 0, &result), S_OK);
  EXPECT_EQ(result, kestrel::kCertNotFound);
  EXPECT_TRUE(sign("still here", "Bob").has_value());
}

TEST_F(ComponentTest, ImportPkcs12Checks) {
  kestrel_test::TestIdentity alice = pki().issue("CN=Alice,O=Penwright Tests,C=TW", "EC", 0xC0, -1, 365, kPassword);
  std::string folder = sandbox_.path("files");
  penwright_test::writeFileText(folder + "/alice.p12", alice.pkcs12);
  // A symlink, a FIFO, a directory and an oversized file are each refused with kFileError, the
  // same code as a missing file.
  ASSERT_EQ(::symlink((folder + "/alice.p12").c_str(), (folder + "/link.p12").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder + "/fifo.p12").c_str(), 0600), 0);
  std::filesystem::create_directory(folder + "/folder.p12");
  // The oversized file is one byte over 1 MiB (1048576 + 1 bytes). limit.p12 below is exactly
  // 1048576 bytes and gets past the size check.
  penwright_test::writeFileText(folder + "/big.p12", std::string(1024 * 1024 + 1, 'x'));
  penwright_test::writeFileText(folder + "/junk.p12", "not a PKCS#12 file");

  struct {
    const char* name;
    std::string password, folder, file;
    LONG expected;
  } cases[] = {
      {"missing", kPassword, folder, "none.p12", kestrel::kFileError},
      {"link", kPassword, folder, "link.p12", kestrel::kFileError},
      {"fifo", kPassword, folder, "fifo.p12", kestrel::kFileError},
      {"folder", kPassword, folder, "folder.p12", kestrel::kFileError},
      {"too large", kPassword, folder, "big.p12", kestrel::kFileError},
      {"no folder", kPassword, "", "alice.p12", kestrel::kInvalidParameter},
      {"no file name", kPassword, folder, "", kestrel::kInvalidParameter},
      {"junk", kPassword, folder, "junk.p12", kestrel::kBadFormat},
      {"wrong password", "nope", folder, "alice.p12", kestrel::kWrongPin},
      {"good", kPassword, folder, "alice.p12", 0},
      {"again", kPassword, folder, "alice.p12", kestrel::kAlreadyExists},
  };
  // The cases share one store and run in order. "good" imports Alice, which is why "again" expects
  // kAlreadyExists; moving it ahead of "good" would change both outcomes.
  for (const auto& c : cases) {
    LONG result = -1;
    ASSERT_EQ(component_->CAPIImportPKCS12(Text(c.password), Text(c.folder), Text(c.file), 0, &result), S_OK);
    EXPECT_EQ(result, c.expected) << c.name;
    // The output value and the stored error code must agree in every case.
    EXPECT_EQ(errorCode(), c.expected) << c.name;
  }
  // A file of exactly the limit is read (and refused only for its content).
  penwright_test::writeFileText(folder + "/limit.p12", std::string(1024 * 1024, 'x'));
  LONG result = -1;
  ASSERT_EQ(component_->CAPIImportPKCS12(Text(kPassword), Text(folder), Text("limit.p12"), 0, &result), S_OK);
  // At exactly the limit the content is parsed and refused as kBadFormat, not kFileError.
  EXPECT_EQ(result, kestrel::kBadFormat);
}

}  // namespace
}  // namespace kestrel_component_test
