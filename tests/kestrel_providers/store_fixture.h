// A test with its own PENWRIGHT_ROOT (so its own software store) and a
// Providers made inside it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "KestrelComponent/Identity.h"
#include "test_sandbox.h"
#include "token_environment.h"

namespace kestrel_providers_test {

class StoreTest : public ::testing::Test {
 protected:
  penwright_test::TestSandbox sandbox_{sandboxOptions("kestrel-providers")};
  kestrel::Providers providers_;

  std::string storePath() const { return sandbox_.path("appdata/KESTREL/store"); }

  static kestrel::Selection inStore(const std::string& subject = std::string()) {
    kestrel::Selection selection;
    selection.provider = kestrel::kSoftwareProviderName;
    selection.subject = subject;
    return selection;
  }

  // Issues an identity under subject and imports it; the identity is returned.
  kestrel_test::TestIdentity imported(const std::string& subject, int keyUsage = 0xC0, int notBeforeDays = -1,
                                      int notAfterDays = 365, const std::string& password = "secret") {
    kestrel_test::TestIdentity identity = pki().issue(subject, "EC", keyUsage, notBeforeDays, notAfterDays, password);
    EXPECT_EQ(providers_.importPkcs12(identity.pkcs12, password), kestrel::kOk) << subject;
    return identity;
  }
};

}  // namespace kestrel_providers_test
