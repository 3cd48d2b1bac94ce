/*
 * Builds the shared world for component tests. A process-wide Environment creates one test PKI and
 * a soft token in a temporary folder before any test runs. Each ComponentTest then gets its own
 * sandbox, with the test CA written into trust, and a new KestrelObject. Helpers convert between
 * UTF-8 and BSTRs, wrap the component's calls so each expects S_OK and returns the out value, and
 * run the openssl tool. main must register the Environment before RUN_ALL_TESTS, since pki() and
 * tokenReady() dereference it.
 */
#include "component_fixture.h"

#include <openssl/evp.h>
#include <stdlib.h>

#include <filesystem>

#include "PenwrightUtil/Text.h"
#include "KestrelComponent/Component.h"
#include "kestrel_support/soft_token.h"
#include "platform/process.h"

namespace kestrel_component_test {
namespace {

// Time limit of one openssl command.
constexpr uint32_t kToolTimeoutMs = 60000;

// The folders each test's sandbox provides, so paths such as "files/..." and "trust/..." exist.
penwright_test::SandboxOptions sandboxOptions() {
  penwright_test::SandboxOptions options;
  options.tag = "kestrel";
  options.folders = {"etc", "lock", "home", "appdata", "log", "trust", "files"};
  return options;
}

// The PKI and the token live for the whole test process.
class Environment : public ::testing::Environment {
 public:
  // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array. If it fails,
  // folder_ stays empty, the PKI is still made, the token is skipped, and ready_ stays false.
  void SetUp() override {
    char pattern[] = "/tmp/kestrel-token-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) folder_ = made;
    pki_ = std::make_unique<kestrel_test::TestPki>();
    if (folder_.empty()) return;
    kestrel_test::SoftToken token(folder_, kTokenLabel, kTokenPin);
    // ready_ is true only if the token opens and both keys, RSA under id 0a01 and EC under id
    // 0a02, are stored; && stops at the first failure.
    ready_ = token.ok() &&
             token.store(pki_->issue(kTokenSubject, "RSA", 0xC0, -1, 365, "unused"), "0a01", "token signer") &&
             token.store(pki_->issue(kTokenEcSubject, "EC", 0xC0, -1, 365, "unused"), "0a02", "token ec key");
  }
  // The error_code overload makes a failed removal quiet instead of throwing during teardown.
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  std::string folder_;
  std::unique_ptr<kestrel_test::TestPki> pki_;
  bool ready_ = false;
};

// Set by main before the tests run; after AddGlobalTestEnvironment, gtest owns the object.
Environment* environment = nullptr;

}  // namespace

kestrel_test::TestPki& pki() { return *environment->pki_; }
bool tokenReady() { return environment->ready_; }

// The BSTR is allocated with an explicit length, so embedded zero characters survive; the
// destructor frees it.
Text::Text(const std::string& utf8) {
  std::u16string units = utf8ToUtf16(utf8);
  value_ = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
}

Text::~Text() { SysFreeString(value_); }

// Null maps to nullopt, distinct from an empty string; otherwise the BSTR is converted by its
// stored length and freed, so the caller keeps nothing to release.
std::optional<std::string> take(BSTR value) {
  if (value == nullptr) return std::nullopt;
  std::string text = utf16ToUtf8(std::u16string_view(value, SysStringLen(value)));
  SysFreeString(value);
  return text;
}

// The caller owns the BSTR inside the returned VARIANT and must clear it.
VARIANT titleVariant(const std::string& title) {
  VARIANT value;
  VariantInit(&value);
  std::u16string units = utf8ToUtf16(title);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
  return value;
}

ComponentPtr newComponent() { return ComponentPtr(new kestrel::KestrelObject()); }

// EVP_EncodeBlock writes 4 characters for each 3 input bytes plus a terminator, so 5 bytes need
// 4*2+1 = 9. Resizing to the returned count drops the terminator.
std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// EVP_DecodeBlock counts padding as output bytes, so the trailing '=' count is subtracted: "YQ=="
// decodes to 3 bytes, minus 2 leaves "a". Invalid input gives an empty string.
std::string unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // Two '=' at the end mean 2 padding bytes, a single '=' means 1, and none means 0.
  size_t padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : (!text.empty() && text.back() == '=');
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// sandbox_ is built before component_, and the test CA is written into trust before any call.
ComponentTest::ComponentTest() : sandbox_(sandboxOptions()), component_(newComponent()) {
  pki().writeCa(sandbox_.path("trust/test-ca.crt"));
}

// The component is released in the body, before sandbox_ and its folders are destroyed.
ComponentTest::~ComponentTest() { component_.reset(); }

// The PKCS#12 bytes are written into files/ and imported by folder and file name; the result stays
// -1 if the call never sets it.
LONG ComponentTest::importPkcs12(const std::string& pkcs12, const std::string& password,
                                 const std::string& fileName) {
  penwright_test::writeFileText(sandbox_.path("files/" + fileName), pkcs12);
  LONG result = -1;
  EXPECT_EQ(component_->CAPIImportPKCS12(Text(password), Text(sandbox_.path("files")), Text(fileName), 0, &result),
            S_OK);
  return result;
}

// Issues an identity protected by kPassword and imports it, expecting code 0.
kestrel_test::TestIdentity ComponentTest::importNew(const std::string& subject, const std::string& keyType,
                                                    int keyUsage, int notBeforeDays, int notAfterDays) {
  kestrel_test::TestIdentity identity = pki().issue(subject, keyType, keyUsage, notBeforeDays, notAfterDays, kPassword);
  EXPECT_EQ(importPkcs12(identity.pkcs12), 0) << subject;
  return identity;
}

std::optional<std::string> ComponentTest::sign(const std::string& data, const std::string& subject, LONG flags,
                                               const std::string& pin, const std::string& encoding,
                                               const std::string& provider, LONG keyUsage) {
  BSTR result = nullptr;
  EXPECT_EQ(component_->CAPISign(Text(data), Text(encoding), Text(subject), nullptr, Text(provider), Text(pin),
                                 flags, keyUsage, 0, &result),
            S_OK);
  return take(result);
}

LONG ComponentTest::verify(const std::string& signature, const std::string& data, LONG flags,
                           const std::string& subject, LONG keyUsage, LONG time) {
  LONG result = -1;
  EXPECT_EQ(component_->CAPIVerify(Text(signature), Text(data), Text(subject), flags, keyUsage, time, &result), S_OK);
  return result;
}

// Reads the component's last error code, or -1 if the call does not set it.
LONG ComponentTest::errorCode() {
  LONG code = -1;
  EXPECT_EQ(component_->GetErrorCode(&code), S_OK);
  return code;
}

std::string ComponentTest::file(const std::string& name, const std::string& content) {
  std::string path = sandbox_.path("files/" + name);
  penwright_test::writeFileText(path, content);
  return path;
}

// Runs /usr/bin/openssl with the given arguments and a 60-second limit, returning what runProcess
// reports.
int ComponentTest::openssl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/usr/bin/openssl");
  return platform::runProcess(arguments, kToolTimeoutMs);
}

}  // namespace kestrel_component_test

// The environment must be added before RUN_ALL_TESTS so its SetUp runs ahead of every test.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kestrel_component_test::environment = new kestrel_component_test::Environment();
  ::testing::AddGlobalTestEnvironment(kestrel_component_test::environment);
  return RUN_ALL_TESTS();
}
