// A page's signing round trip through the real service, adapter and KESTREL
// component over HTTPS: one session imports a PKCS#12 identity, signs and
// verifies.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "https_client.h"
#include "kestrel_support/test_pki.h"
#include "service_sandbox.h"
#include "test_sandbox.h"

namespace servicetest {
namespace {

// The same password protects the PKCS#12 file and serves as the PIN for CAPISign.
constexpr const char* kPassword = "e2e-pass";

// This suite has its own fixture rather than SharedServiceTest, because the real adapter and the
// component must be installed before the service starts.
class SigningTest : public ::testing::Test {
 protected:
  // Failures here are kept for SetUp: an exception in the suite set-up would
  // only mark the test as skipped.
  static void SetUpTestSuite() {
    try {
      sandbox_ = std::make_unique<ServiceSandbox>();
      // Both installs replace files in the program folder, so they must come before start().
      sandbox_->installAdapter(REAL_ADAPTER);
      sandbox_->registerComponent(KESTREL_COMPONENT);
      kestrel_test::TestPki pki;
      std::filesystem::create_directories(sandbox_->root() + "/trust");
      pki.writeCa(sandbox_->root() + "/trust/PenwrightTestCA.crt");
      kestrel_test::TestIdentity alice =
          pki.issue("CN=Alice Signer,O=Penwright Tests,C=TW", "RSA", 0xC0, -1, 365, kPassword);
      penwright_test::writeFileText(sandbox_->root() + "/home/alice.p12", alice.pkcs12);
      sandbox_->start();
      ready_ = sandbox_->waitReady();
      // Keeping the log text means SetUp can report why the service failed to start.
      if (!ready_) setUpError_ = "the service did not start:\n" + sandbox_->log();
    } catch (const std::exception& e) {
      setUpError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    // The stop is checked only when a service is still running, so a failed start does not add a
    // second failure here.
    if (sandbox_ && sandbox_->running()) {
      EXPECT_EQ(sandbox_->stop(), 0);
    }
    sandbox_.reset();
  }
  // If set-up failed, every case fails with the stored reason.
  void SetUp() override { ASSERT_TRUE(ready_) << setUpError_; }
  void TearDown() override {
    // The whole log is printed because this fixture keeps no per-test log mark.
    if (HasFailure()) std::cerr << "--- service log ---\n" << sandbox_->log();
  }

  inline static std::unique_ptr<ServiceSandbox> sandbox_;
  inline static bool ready_ = false;
  inline static std::string setUpError_;
};

TEST_F(SigningTest, EchoImportSignAndVerifyOnOneSession) {
  // Echo opens the session, and every later call reuses its id, so the imported identity stays
  // available to sign and verify.
  CallResult echo = call(newSessionPairs("PenwrightEcho"));
  ASSERT_EQ(echo.value("result"), "0") << echo.reply.body;
  EXPECT_EQ(echo.value("LibVersion"), "1,1,22,718");
  const std::string session = echo.value("SessionID");
  ASSERT_FALSE(session.empty());

  CallResult imported = call({{"FunctionName", "CAPIImportPKCS12"}, {"SessionId", session},
                              {"PenwrightFunctionIndex", "31"}, {"strPwd", kPassword},
                              {"strFilePath", sandbox_->root() + "/home"}, {"strFileName", "alice.p12"},
                              {"iFlags", "0"}});
  ASSERT_EQ(imported.value("result"), "0") << imported.reply.body;

  const std::string text = "Pay 100 to Bob";
  CallResult signedData = call({{"FunctionName", "CAPISign"}, {"SessionId", session},
                                {"PenwrightFunctionIndex", "14"}, {"bData", text}, {"bEncoding", "UTF-8"},
                                {"bSubject", "alice signer"}, {"bIssuer", ""}, {"bProvider", ""},
                                {"bPIN", kPassword}, {"iFlags", "1"}, {"iKeyUsage", "0"}, {"iReplugTime", "0"}});
  const std::string signature = signedData.value("result");
  // Requiring more than 100 characters ensures a signature, not a short result code, came back.
  ASSERT_GT(signature.size(), 100u) << signedData.reply.body;

  // The lambda keeps the signature fixed and varies only the data, so each call checks one text
  // against it.
  auto verify = [&](const std::string& data) {
    return call({{"FunctionName", "CAPIVerify"}, {"SessionId", session}, {"PenwrightFunctionIndex", "23"},
                 {"strSignature", signature}, {"bData", data}, {"strSubject", "Alice"}, {"Flags", "0"},
                 {"iKeyUsage", "0"}, {"nTime", "0"}})
        .value("result");
  };
  // "0" means the text matches the signature.
  EXPECT_EQ(verify(text), "0");
  // Without an index the name search finds the function as well: the signer
  // of the signature just checked.
  CallResult signer = call({{"FunctionName", "GetVerifyRtnCert"}, {"SessionId", session}});
  const std::string certificate = signer.value("result");
  ASSERT_FALSE(certificate.empty()) << signer.reply.body;
  CallResult subject = call({{"FunctionName", "CAPICertGetSubject"}, {"SessionId", session},
                             {"strCert", certificate}, {"iFlags", "0"}});
  // The subject must equal the name the identity was issued under, character for character.
  EXPECT_EQ(subject.value("result"), "CN=Alice Signer,O=Penwright Tests,C=TW") << subject.reply.body;

  // A changed text no longer matches the detached signature.
  EXPECT_EQ(verify("Pay 900 to Bob"), "5006");
}

}  // namespace
}  // namespace servicetest
