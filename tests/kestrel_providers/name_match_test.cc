// Case-insensitive matching over all of Unicode, and the name text it runs on.
#include <gtest/gtest.h>

#include <string>

#include "KestrelComponent/Identity.h"
#include "KestrelComponent/NameMatch.h"
#include "token_environment.h"

namespace {

struct ContainsCase {
  const char* haystack;
  const char* needle;
  bool expected;
};

TEST(NameMatch, ContainsIgnoringCaseAcrossScripts) {
  const ContainsCase cases[] = {
      {"CN=Alice,O=Example", "alice", true},
      {"CN=Alice,O=Example", "EXAMPLE", true},
      {"CN=Alice,O=Example", "Bob", false},
      {"CN=ÄRGER,O=X", "ärger", true},
      {"CN=ärger,O=X", "ÄRGER", true},
      {"CN=Müller", "MÜLLER", true},
      {"CN=ΣΟΦΊΑ", "σοφία", true},
      {"CN=ΟΔΟΣ", "οδος", true},       // final sigma folds like sigma
      {"CN=Иван Петров", "иван ПЕТРОВ", true},
      {"CN=Иван Петров", "Сидоров", false},
      {"CN=Ärger", "Arger", false},   // no accent stripping
      {"CN=x", "", true},
      {"", "", true},
      {"", "a", false},
      {"ab", "abc", false},
      {"CN=\xff\xfe broken", "\xff", true},  // undecodable bytes match only themselves
      {"CN=\xc3", "\xc3\xa4", false},        // a cut sequence is not a letter
      {"CN=abc", "\xc3", false},
  };
  for (const ContainsCase& c : cases) {
    EXPECT_EQ(kestrel::containsIgnoringCase(c.haystack, c.needle), c.expected)
        << "\"" << c.haystack << "\" contains \"" << c.needle << "\"";
  }
}

TEST(NameMatch, EqualsIgnoringCase) {
  EXPECT_TRUE(kestrel::equalsIgnoringCase("KESTREL Software Store", "kestrel software STORE"));
  EXPECT_TRUE(kestrel::equalsIgnoringCase("Ключ", "КЛЮЧ"));
  EXPECT_FALSE(kestrel::equalsIgnoringCase("Token", "Token 2"));
}

TEST(NameMatch, NameTextIsReadableUtf8InRfc2253Order) {
  kestrel_test::TestIdentity identity =
      kestrel_providers_test::pki().issue("CN=Ärger Σοφία,O=Example,C=TW", "EC");
  kestrel::X509Ptr certificate = kestrel_providers_test::certificateFromDer(identity.certificateDer);
  ASSERT_TRUE(certificate);
  EXPECT_EQ(kestrel::nameText(X509_get_subject_name(certificate.get())), "CN=Ärger Σοφία,O=Example,C=TW");
  EXPECT_EQ(kestrel::nameText(X509_get_issuer_name(certificate.get())),
            "CN=Penwright Test CA,O=Penwright Tests,C=TW");
  EXPECT_EQ(kestrel::nameText(nullptr), "");
}

}  // namespace
