// The software store: importing PKCS#12 files, finding, ordering, opening and
// removing identities, and how the store's files are kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "KestrelComponent/Identity.h"
#include "store_fixture.h"
#include "token_environment.h"

namespace kestrel_providers_test {
namespace {

namespace fs = std::filesystem;
using kestrel::ErrorCode;

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
}

TEST_F(StoreTest, ImportChecksThePkcs12AndItsPassword) {
  kestrel_test::TestIdentity identity = pki().issue("CN=Import Check,O=Penwright Tests,C=TW", "RSA");
  struct Case {
    const char* what;
    std::string der;
    std::string password;
    ErrorCode expected;
  };
  const Case cases[] = {
      {"wrong password", identity.pkcs12, "not the password", kestrel::kWrongPin},
      {"right password and more after a NUL", identity.pkcs12, std::string("secret\0more", 11), kestrel::kWrongPin},
      {"garbage", "this is not a PKCS#12 file", "secret", kestrel::kBadFormat},
      {"empty", "", "secret", kestrel::kBadFormat},
      {"truncated", identity.pkcs12.substr(0, identity.pkcs12.size() / 2), "secret", kestrel::kBadFormat},
      {"trailing bytes", identity.pkcs12 + "x", "secret", kestrel::kBadFormat},
      {"certificate only", identity.certificateDer, "secret", kestrel::kBadFormat},
      {"right password", identity.pkcs12, "secret", kestrel::kOk},
      {"the same again", identity.pkcs12, "secret", kestrel::kAlreadyExists},
  };
  for (const Case& c : cases) EXPECT_EQ(providers_.importPkcs12(c.der, c.password), c.expected) << c.what;

  std::vector<kestrel::CertificateEntry> found = providers_.find(inStore());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(commonName(found[0].certificate.get()), "Import Check");
  EXPECT_EQ(found[0].provider, kestrel::kSoftwareProviderName);
  EXPECT_EQ(found[0].reader, "");
  // The PKCS#12 is kept exactly as imported.
  EXPECT_EQ(fs::path(found[0].location).parent_path(), fs::path(storePath()));
  EXPECT_EQ(penwright_test::readFileText(found[0].location), identity.pkcs12);
}

TEST_F(StoreTest, ImportWithEmptyPassword) {
  kestrel_test::TestIdentity identity = pki().issue("CN=No Password,C=TW", "EC", 0xC0, -1, 365, "");
  EXPECT_EQ(providers_.importPkcs12(identity.pkcs12, "wrong"), kestrel::kWrongPin);
  EXPECT_EQ(providers_.importPkcs12(identity.pkcs12, ""), kestrel::kOk);
}

TEST_F(StoreTest, FindBySubjectIssuerKeyUsageAndProvider) {
  imported("CN=ÄRGER Müller,O=Alpha GmbH,C=DE", 0xC0);
  imported("CN=Σοφία Παπαδοπούλου,O=Beta,C=GR", 0x80);
  imported("CN=Иван Петров,O=Gamma,C=RU", 0x20);
  imported("CN=No Usage,O=Delta,C=TW", 0);

  const std::string all[] = {"ÄRGER Müller", "Σοφία Παπαδοπούλου", "Иван Петров", "No Usage"};
  struct Case {
    const char* what;
    kestrel::Selection selection;
    std::set<std::string> expected;
  };
  auto select = [](const char* subject, const char* issuer, int32_t keyUsage,
                   const char* provider = kestrel::kSoftwareProviderName) {
    kestrel::Selection selection;
    selection.subject = subject;
    selection.issuer = issuer;
    selection.keyUsage = keyUsage;
    selection.provider = provider;
    return selection;
  };
  kestrel::Selection byReader = select("", "", 0);
  byReader.reader = "Reader";
  kestrel::Selection byReaders = select("", "", 0);
  byReaders.readers = {"Any"};
  const Case cases[] = {
      {"everything", select("", "", 0), {all, all + 4}},
      {"German, lower case", select("ärger", "", 0), {"ÄRGER Müller"}},
      {"German, other field", select("alpha gmbh", "", 0), {"ÄRGER Müller"}},
      {"Greek, upper case with accent", select("ΣΟΦΊΑ", "", 0), {"Σοφία Παπαδοπούλου"}},
      {"Cyrillic, lower case", select("иван", "", 0), {"Иван Петров"}},
      {"Cyrillic, upper case", select("ПЕТРОВ", "", 0), {"Иван Петров"}},
      {"field name and value", select("c=ru", "", 0), {"Иван Петров"}},
      {"no such subject", select("Nobody", "", 0), {}},
      {"issuer", select("", "penwright test ca", 0), {all, all + 4}},
      {"other issuer", select("", "Other CA", 0), {}},
      {"digitalSignature", select("", "", 0x80), {"ÄRGER Müller", "Σοφία Παπαδοπούλου", "No Usage"}},
      {"nonRepudiation", select("", "", 0x40), {"ÄRGER Müller", "No Usage"}},
      {"both bits needed", select("", "", 0xC0), {"ÄRGER Müller", "No Usage"}},
      {"keyEncipherment", select("", "", 0x20), {"Иван Петров", "No Usage"}},
      {"store name in any case", select("", "", 0, "kestrel SOFTWARE store"), {all, all + 4}},
      {"unknown provider", select("", "", 0, "No Such Token"), {}},
      {"all providers", select("ärger", "", 0, ""), {"ÄRGER Müller"}},
      {"a reader excludes the store", byReader, {}},
      {"a reader list excludes the store", byReaders, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = commonNames(providers_.find(c.selection));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.expected) << c.what;
    EXPECT_EQ(names.size(), c.expected.size()) << c.what;
  }
}

TEST_F(StoreTest, ValidCertificatesComeFirstThenTheNewest) {
  imported("CN=Order Expired,C=TW", 0xC0, -30, -1);
  imported("CN=Order Valid Old,C=TW", 0xC0, -20, 365);
  imported("CN=Order Not Yet,C=TW", 0xC0, 5, 30);
  kestrel_test::TestIdentity newest = imported("CN=Order Valid New,C=TW", 0xC0, -2, 365);

  std::vector<std::string> expected = {"Order Valid New", "Order Valid Old", "Order Not Yet", "Order Expired"};
  EXPECT_EQ(commonNames(providers_.find(inStore("Order"))), expected);

  kestrel::Identity identity;
  ASSERT_EQ(providers_.open(inStore("Order"), "secret", &identity), kestrel::kOk);
  EXPECT_EQ(commonName(identity.certificate.get()), "Order Valid New");
}

TEST_F(StoreTest, OpenGivesKeyCertificateAndChain) {
  kestrel_test::TestIdentity stored = imported("CN=Open Me,O=Penwright Tests,C=TW");
  kestrel::Identity identity;
  ASSERT_EQ(providers_.open(inStore("open me"), "secret", &identity), kestrel::kOk);
  ASSERT_TRUE(identity.certificate && identity.key);
  EXPECT_EQ(commonName(identity.certificate.get()), "Open Me");
  EXPECT_TRUE(signsFor(identity.key.get(), identity.certificate.get()));
  EXPECT_EQ(identity.provider, kestrel::kSoftwareProviderName);
  ASSERT_EQ(identity.chain.size(), 1u);  // the CA, not the certificate itself
  EXPECT_EQ(commonName(identity.chain[0].get()), "Penwright Test CA");
}

TEST_F(StoreTest, OpenErrors) {
  imported("CN=Guarded,C=TW");
  kestrel::Identity identity;
  EXPECT_EQ(providers_.open(inStore("Guarded"), "wrong", &identity), kestrel::kWrongPin);
  EXPECT_EQ(providers_.open(inStore("Guarded"), "", &identity), kestrel::kWrongPin);
  EXPECT_FALSE(identity.key);
  EXPECT_EQ(providers_.open(inStore("Missing"), "secret", &identity), kestrel::kCertNotFound);
  kestrel::Selection unknown = inStore("Guarded");
  unknown.provider = "No Such Token";
  EXPECT_EQ(providers_.open(unknown, "secret", &identity), kestrel::kProviderNotFound);
  EXPECT_EQ(providers_.open(inStore("Guarded"), "secret", nullptr), kestrel::kInvalidParameter);
}

TEST_F(StoreTest, RemoveDeletesOnlyTheMatchingIdentity) {
  imported("CN=Remove Me,C=TW");
  imported("CN=Keep Me,C=TW");
  ASSERT_EQ(filesIn(storePath()).size(), 4u);  // .p12 and .crt of each

  EXPECT_EQ(providers_.remove(inStore("remove me")), kestrel::kOk);
  EXPECT_EQ(commonNames(providers_.find(inStore())), std::vector<std::string>{"Keep Me"});
  EXPECT_EQ(filesIn(storePath()).size(), 2u);
  EXPECT_EQ(providers_.remove(inStore("remove me")), kestrel::kCertNotFound);
}

TEST_F(StoreTest, FoldersArePrivateAndFilesReadOnlyForTheUser) {
  imported("CN=Modes,C=TW");
  EXPECT_EQ(modeOf(sandbox_.path("appdata/KESTREL")), 0700u);
  EXPECT_EQ(modeOf(storePath()), 0700u);
  std::vector<std::string> files = filesIn(storePath());
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& name : files) {
    EXPECT_EQ(modeOf(storePath() + "/" + name), 0600u) << name;
    EXPECT_NE(name[0], '.') << "a temporary file was left behind";
  }
}

TEST_F(StoreTest, AnOpenStoreFolderIsMadePrivate) {
  ASSERT_EQ(::mkdir(sandbox_.path("appdata/KESTREL").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(storePath().c_str(), 0777), 0);
  ::chmod(storePath().c_str(), 0777);
  imported("CN=Tightened,C=TW");
  EXPECT_EQ(modeOf(sandbox_.path("appdata/KESTREL")), 0700u);
  EXPECT_EQ(modeOf(storePath()), 0700u);
}

TEST_F(StoreTest, LinksPlantedAtTheStoreAreNotFollowed) {
  const char* linkPaths[] = {"appdata/KESTREL", "appdata/KESTREL/store"};
  kestrel_test::TestIdentity identity = pki().issue("CN=Linked,C=TW", "EC");
  for (const char* linkPath : linkPaths) {
    std::error_code ignored;
    fs::remove_all(sandbox_.path("appdata/KESTREL"), ignored);
    fs::remove_all(sandbox_.path("elsewhere"), ignored);
    ASSERT_TRUE(fs::create_directories(sandbox_.path("elsewhere/store")));
    fs::create_directories(fs::path(sandbox_.path(linkPath)).parent_path());
    ASSERT_EQ(::symlink(sandbox_.path(std::string(linkPath) == "appdata/KESTREL" ? "elsewhere" : "elsewhere/store")
                            .c_str(),
                        sandbox_.path(linkPath).c_str()),
              0);

    EXPECT_EQ(providers_.importPkcs12(identity.pkcs12, "secret"), kestrel::kFileError) << linkPath;
    kestrel::PkeyPtr key;
    EXPECT_EQ(providers_.generateRequestKey("", "EC", 0, &key), kestrel::kFileError) << linkPath;
    EXPECT_TRUE(filesIn(sandbox_.path("elsewhere/store")).empty()) << linkPath;
    EXPECT_TRUE(providers_.find(inStore()).empty()) << linkPath;
  }
}

TEST_F(StoreTest, LinkedOrForeignFilesInTheStoreAreIgnored) {
  imported("CN=Real,C=TW");
  std::vector<std::string> files = filesIn(storePath());
  ASSERT_EQ(files.size(), 2u);
  // A second identity whose files are links to the first one's.
  std::string fakeHash(64, 'a');
  for (const std::string& name : files) {
    std::string suffix = name.substr(64);
    ASSERT_EQ(::symlink((storePath() + "/" + name).c_str(), (storePath() + "/" + fakeHash + suffix).c_str()), 0);
  }
  // A FIFO must not hang a read.
  ASSERT_EQ(::mkfifo((storePath() + "/" + std::string(64, 'b') + ".crt").c_str(), 0600), 0);
  penwright_test::writeFileText(storePath() + "/" + std::string(64, 'b') + ".p12", "x");
  penwright_test::writeFileText(storePath() + "/notes.txt", "not an identity");

  EXPECT_EQ(commonNames(providers_.find(inStore())), std::vector<std::string>{"Real"});
}

}  // namespace
}  // namespace kestrel_providers_test
