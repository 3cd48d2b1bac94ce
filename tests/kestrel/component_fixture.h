// What the component's tests share: the test PKI, a private SoftHSM2 token
// set up before the process's first PKCS#11 use, BSTR helpers, and a fixture
// with its own PENWRIGHT_ROOT (software store, trust folder with the test CA)
// and a fresh component object.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrelComponent/KestrelInterface.h"
#include "kestrel_support/test_pki.h"
#include "test_sandbox.h"

namespace kestrel_component_test {

inline constexpr const char* kTokenLabel = "Kestrel Component Token";
inline constexpr const char* kTokenPin = "4321";
inline constexpr const char* kTokenSubject = "CN=Token Signer,O=Penwright Tests,C=TW";
inline constexpr const char* kTokenEcSubject = "CN=Token EC Key,O=Penwright Tests,C=TW";
inline constexpr const char* kPassword = "p12 secret";

kestrel_test::TestPki& pki();
// False when the token could not be set up.
bool tokenReady();

// An owned BSTR made from UTF-8 (nullptr stays null).
class Text {
 public:
  explicit Text(const std::string& utf8);
  Text(std::nullptr_t) {}  // NOLINT: the absent string
  ~Text();
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return value_; }  // NOLINT: passed like the adapter passes it

 private:
  BSTR value_ = nullptr;
};

// UTF-8 of a component output, which is freed; nullopt for a null BSTR.
std::optional<std::string> take(BSTR value);
// A VARIANT holding a BSTR title (the caller clears it).
VARIANT titleVariant(const std::string& title);

struct Released {
  void operator()(IKestrelComponent* component) const { component->Release(); }
};
using ComponentPtr = std::unique_ptr<IKestrelComponent, Released>;
ComponentPtr newComponent();

std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);

class ComponentTest : public ::testing::Test {
 protected:
  ComponentTest();
  ~ComponentTest() override;

  // Writes pkcs12 into the sandbox and imports it with CAPIImportPKCS12.
  LONG importPkcs12(const std::string& pkcs12, const std::string& password = kPassword,
                    const std::string& fileName = "identity.p12");
  // Issues subject ("RSA"/"EC") from the test CA and imports it.
  kestrel_test::TestIdentity importNew(const std::string& subject, const std::string& keyType = "RSA",
                                       int keyUsage = 0xC0, int notBeforeDays = -1, int notAfterDays = 365);

  // CAPISign; the Base64 signature or nullopt when none came back.
  std::optional<std::string> sign(const std::string& data, const std::string& subject, LONG flags = 0,
                                  const std::string& pin = kPassword, const std::string& encoding = "",
                                  const std::string& provider = "", LONG keyUsage = 0);
  LONG verify(const std::string& signature, const std::string& data, LONG flags = 0,
              const std::string& subject = "", LONG keyUsage = 0, LONG time = 0);
  LONG errorCode();

  // Writes content to files/name in the sandbox; its path.
  std::string file(const std::string& name, const std::string& content);
  // Runs /usr/bin/openssl with arguments; its exit code.
  int openssl(std::vector<std::string> arguments);

  penwright_test::TestSandbox sandbox_;
  ComponentPtr component_;
};

}  // namespace kestrel_component_test
