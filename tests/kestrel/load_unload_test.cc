// The component library is loaded, used and unloaded again and again, two
// copies (distinct files, so distinct globals) on two threads at once, as the
// service does with its sessions. Shared libraries the copies share (OpenSSL,
// libp11, p11-kit) must survive every unload.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "KestrelComponent/Errors.h"
#include "KestrelComponent/KestrelInterface.h"
#include "PenwrightUtil/Text.h"
#include "com/runtime.h"
#include "kestrel_support/soft_token.h"
#include "kestrel_support/test_pki.h"
#include "platform/library.h"
#include "test_sandbox.h"

namespace {

constexpr int kRounds = 30;
constexpr const char* kTokenLabel = "Kestrel Load Token";
constexpr const char* kTokenPin = "1111";
constexpr const char* kPassword = "load secret";

class Text {
 public:
  explicit Text(const std::string& utf8) {
    std::u16string units = utf8ToUtf16(utf8);
    value_ = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
  }
  ~Text() { SysFreeString(value_); }
  operator BSTR() const { return value_; }  // NOLINT

 private:
  BSTR value_;
};

std::string take(BSTR value) {
  std::string text = value ? utf16ToUtf8(std::u16string_view(value, SysStringLen(value))) : std::string();
  SysFreeString(value);
  return text;
}

// What one round does with its object; false and *failure on the first problem.
using Work = std::function<bool(IKestrelComponent*, std::string*)>;

// Signs data with the identity selected and verifies the signature.
bool signAndVerify(IKestrelComponent* component, const char* subject, const char* provider, const char* pin,
                   std::string* failure) {
  BSTR signature = nullptr;
  if (component->CAPISign(Text("round data"), nullptr, Text(subject), nullptr, Text(provider), Text(pin), 0, 0, 0,
                          &signature) != S_OK)
    return *failure = "CAPISign failed", false;
  std::string signed64 = take(signature);
  LONG code = -1;
  component->GetErrorCode(&code);
  if (signed64.empty()) return *failure = std::string("no signature for ") + subject + ", error " + std::to_string(code), false;
  LONG verified = -1;
  if (component->CAPIVerify(Text(signed64), Text("round data"), nullptr, 0, 0, 0, &verified) != S_OK || verified != 0)
    return *failure = "verify " + std::to_string(verified), false;
  return true;
}

// One round in one copy: load, create, work, release, unload.
bool oneRound(const std::string& library, const Work& work, std::string* failure) {
  platform::LibraryHandle handle = platform::loadLibrary(library);
  if (!handle) return *failure = "load: " + platform::lastLoadError(), false;
  auto create = reinterpret_cast<ComCreateInstanceFn>(platform::findSymbol(handle, kComCreateInstanceName));
  auto canUnload = reinterpret_cast<ComCanUnloadNowFn>(platform::findSymbol(handle, kComCanUnloadNowName));
  bool ok = create && canUnload;
  if (!ok) *failure = "exports missing";
  IKestrelComponent* component = nullptr;
  if (ok && create(&CLSID_KestrelComponent, &IID_IKestrelComponent, reinterpret_cast<void**>(&component)) != S_OK) {
    ok = false;
    *failure = "ComCreateInstance";
  }
  if (ok) ok = work(component, failure);
  if (ok && canUnload() != S_FALSE) ok = false, *failure = "unloadable with a live object";
  if (component) component->Release();
  if (ok && canUnload() != S_OK) ok = false, *failure = "not unloadable after Release";
  if (!platform::unloadLibrary(handle)) ok = false, *failure = "unload: " + platform::lastLoadError();
  // The copy is really gone, so the next round loads it afresh.
  if (void* still = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(still);
    ok = false;
    *failure = "still mapped after unload";
  }
  return ok;
}

class KestrelLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    penwright_test::SandboxOptions options;
    options.tag = "kestrel-load";
    options.folders = {"etc", "lock", "home", "appdata", "log", "trust", "files", "token"};
    sandbox_ = new penwright_test::TestSandbox(options);
    pki_ = new kestrel_test::TestPki();
    // Announced before the first PKCS#11 use of this process.
    kestrel_test::SoftToken token(sandbox_->path("token"), kTokenLabel, kTokenPin);
    tokenReady_ = token.ok() &&
                  token.store(pki_->issue("CN=Load Token Signer,O=Penwright Tests,C=TW", "RSA"), "1d", "load signer");
    pki_->writeCa(sandbox_->path("trust/ca.crt"));
    penwright_test::writeFileText(
        sandbox_->path("files/load.p12"),
        pki_->issue("CN=Load Signer,O=Penwright Tests,C=TW", "EC", 0xC0, -1, 365, kPassword).pkcs12);
    for (int t = 0; t < 2; ++t) {
      copies_[t] = sandbox_->path(std::string("files/KESTRELComponent") + char('A' + t) + ".so");
      std::filesystem::copy_file(KESTREL_COMPONENT_PATH, copies_[t]);
    }
  }
  static void TearDownTestSuite() {
    delete pki_;
    delete sandbox_;
  }

  // kRounds rounds of work in each copy, the two copies on two threads.
  static void runInBothCopies(const Work& work) {
    std::atomic<int> failures{0};
    std::string firstFailure[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
      threads[t] = std::thread([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          std::string failure;
          if (!oneRound(copies_[t], work, &failure)) {
            ++failures;
            if (firstFailure[t].empty()) firstFailure[t] = "round " + std::to_string(round) + ": " + failure;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0) << firstFailure[0] << " / " << firstFailure[1];
  }

  static penwright_test::TestSandbox* sandbox_;
  static kestrel_test::TestPki* pki_;
  static bool tokenReady_;
  static std::string copies_[2];
};

penwright_test::TestSandbox* KestrelLoad::sandbox_ = nullptr;
kestrel_test::TestPki* KestrelLoad::pki_ = nullptr;
bool KestrelLoad::tokenReady_ = false;
std::string KestrelLoad::copies_[2];

TEST_F(KestrelLoad, TwoCopiesLoadUseAndUnloadOnTwoThreads) {
  ASSERT_TRUE(tokenReady_);
  runInBothCopies([](IKestrelComponent* component, std::string* failure) {
    LONG imported = -1;
    component->CAPIImportPKCS12(Text(kPassword), Text(sandbox_->path("files")), Text("load.p12"), 0, &imported);
    // Both threads share the sandbox's store: later imports find it there.
    if (imported != 0 && imported != kestrel::kAlreadyExists) return *failure = "import " + std::to_string(imported), false;
    if (!signAndVerify(component, "Load Signer", "", kPassword, failure)) return false;
    // Listing the providers opens this copy's PKCS#11 context.
    BSTR provider = nullptr;
    if (component->enumProviders(1, 0, &provider) != S_OK) return *failure = "enumProviders", false;
    std::string token = take(provider);
    if (token != kTokenLabel) return *failure = "token not listed: " + token, false;
    return true;
  });

  // The process goes on using OpenSSL after the last copy is gone: RSA and EC
  // keys are made and freed, which runs every ex_data hook still registered.
  for (const char* type : {"RSA", "EC"}) EXPECT_FALSE(pki_->issue("CN=After", type).pkcs12.empty());
  void* libp11 = dlopen("libp11.so.3", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(libp11, nullptr) << "libp11 stays loaded";
  if (libp11) dlclose(libp11);
}

// Two sessions signing with keys of the same token at the same time: the
// token's login state is shared by every PKCS#11 user of the process.
TEST_F(KestrelLoad, TwoCopiesSignWithOneTokenAtOnce) {
  ASSERT_TRUE(tokenReady_);
  runInBothCopies([](IKestrelComponent* component, std::string* failure) {
    return signAndVerify(component, "Load Token Signer", kTokenLabel, kTokenPin, failure);
  });
  for (const char* type : {"RSA", "EC"}) EXPECT_FALSE(pki_->issue("CN=After", type).pkcs12.empty());
}

// XML signatures in both copies at once: libxml2 and xmlsec are set up once
// for the process and must keep working when the copy that did it is gone.
bool xmlSignAndVerify(IKestrelComponent* component, const char* subject, const char* provider, const char* pin,
                      std::string* failure) {
  BSTR signedXml = nullptr;
  if (component->KESTRELIFXSign(Text("<Order><Item Id=\"i\">round</Item></Order>"), Text("s"), Text("i"),
                                Text(subject), Text(provider), Text(pin), 0, 0, &signedXml) != S_OK)
    return *failure = "KESTRELIFXSign failed", false;
  std::string document = take(signedXml);
  LONG code = -1;
  component->GetErrorCode(&code);
  if (document.empty()) return *failure = std::string("no XML signature for ") + subject + ", error " + std::to_string(code), false;
  LONG verified = -1;
  if (component->KESTRELIFXVerify(Text(document), nullptr, 0, 0, 0, &verified) != S_OK || verified != 0)
    return *failure = "XML verify " + std::to_string(verified), false;
  return true;
}

TEST_F(KestrelLoad, TwoCopiesMakeXmlSignaturesOnTwoThreads) {
  ASSERT_TRUE(tokenReady_);
  runInBothCopies([](IKestrelComponent* component, std::string* failure) {
    LONG imported = -1;
    component->CAPIImportPKCS12(Text(kPassword), Text(sandbox_->path("files")), Text("load.p12"), 0, &imported);
    if (imported != 0 && imported != kestrel::kAlreadyExists) return *failure = "import " + std::to_string(imported), false;
    return xmlSignAndVerify(component, "Load Signer", "", kPassword, failure) &&
           xmlSignAndVerify(component, "Load Token Signer", kTokenLabel, kTokenPin, failure);
  });
  for (const char* type : {"RSA", "EC"}) EXPECT_FALSE(pki_->issue("CN=After", type).pkcs12.empty());
  for (const char* library : {"libxmlsec1-openssl.so.1", "libxmlsec1.so.1", "libxml2.so.2"}) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << library << " stays loaded";
    if (handle) dlclose(handle);
  }
}

}  // namespace
