// The root certificate in the system anchors and the browsers' NSS databases,
// inside a PENWRIGHT_ROOT sandbox whose home holds the databases.
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PenwrightWorker/RootCertificate.h"
#include "platform/process.h"
#include "platform/trust_store.h"
#include "platform/user.h"
#include "test_sandbox.h"

namespace {

namespace fs = std::filesystem;
using penwright_test::readFileText;
using penwright_test::writeFileText;

// Reads the provisioned root file named by PENWRIGHT_ROOT_CA once and keeps it for the rest of the
// program. SetUp asserts that it is not empty.
const std::string& builtInFile() {
  static const std::string text = readFileText(PENWRIGHT_ROOT_CA);
  return text;
}

// DER of the one certificate in pem, empty when it does not parse.
std::string derOf(const std::string& pem) {
  gnutls_x509_crt_t cert;
  gnutls_x509_crt_init(&cert);
  // The datum points into pem's own bytes without copying. The const_cast only satisfies the C
  // signature, since import reads the data and does not change it.
  gnutls_datum_t in = {reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                       static_cast<unsigned>(pem.size())};
  std::string der;
  gnutls_datum_t out = {nullptr, 0};
  // Import takes a single PEM certificate, and export2 allocates out.data, which must be given
  // back through gnutls_free. Comparing DER instead of text makes the checks blind to line
  // wrapping in the PEM.
  if (gnutls_x509_crt_import(cert, &in, GNUTLS_X509_FMT_PEM) == 0 &&
      gnutls_x509_crt_export2(cert, GNUTLS_X509_FMT_DER, &out) == 0) {
    der.assign(reinterpret_cast<const char*>(out.data), out.size);
    gnutls_free(out.data);
  }
  // The certificate object is freed whether or not the parse succeeded.
  gnutls_x509_crt_deinit(cert);
  return der;
}

// "Penwright Root CA " and the first 16 hex digits of the SHA-256 fingerprint.
std::string nicknameOf(const std::string& pem) {
  std::string der = derOf(pem);
  gnutls_datum_t data = {reinterpret_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
  // SHA-256 gives 32 bytes, of which only the first 8 are printed. At two hex digits each, that
  // makes 16 characters plus the terminator.
  unsigned char digest[32];
  size_t size = sizeof digest;
  EXPECT_EQ(gnutls_fingerprint(GNUTLS_DIG_SHA256, &data, digest, &size), 0);
  char hex[17];
  // Each snprintf writes two uppercase digits and a NUL, and the next step overwrites that NUL.
  // For example, the bytes 0x0A and 0xFF become "0AFF".
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  return std::string("Penwright Root CA ") + hex;
}

// Returns the permission bits, including the setuid, setgid and sticky bits. lstat makes these the
// bits of the path itself, not of a link target. The result is 0 when the path cannot be read,
// which matches no expected mode.
unsigned modeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool makeDatabase(const std::string& folder) {
  fs::create_directories(folder);
  // Creates an empty SQL-format NSS database with no password, as a browser profile holds. The
  // result is true only if certutil exits with 0 within 30 s.
  return platform::runProcess({"certutil", "-N", "-d", "sql:" + folder, "--empty-password"}, 30000) == 0;
}

// Each test gets a fresh sandbox with its own trust and home folders. HOME is pointed into that
// sandbox so the code under test finds the browser databases there.
class TrustTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A second root, as a renewed or foreign one would be.
    penwright_test::TestSandbox scratch(
        {.tag = "trustroot", .folders = {}, .privateRun = false, .logName = std::nullopt});
    std::string key = scratch.path("key.pem"), cert = scratch.path("cert.pem");
    // Generates a self-signed P-256 CA certificate that differs from the provisioned root. Only
    // the PEM text read back from the file is kept.
    int code = platform::runProcess({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                     "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", cert, "-subj",
                                     "/CN=Other Root", "-days", "30", "-addext", "basicConstraints=critical,CA:TRUE"},
                                    30000);
    ASSERT_EQ(code, 0) << "openssl req";
    // The certificate is kept behind a pointer so it can be filled here and freed in
    // TearDownTestSuite. If openssl fails, the ASSERT returns early and leaves the pointer null.
    // SetUp then fails every test instead of letting them use empty text.
    otherRoot = new std::string(readFileText(cert));
  }
  static void TearDownTestSuite() {
    delete otherRoot;
    otherRoot = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(sandbox.root().empty());
    // The log must be started before any call so that logCount and logText see the lines the code
    // under test writes.
    ASSERT_TRUE(sandbox.startLog("TrustTest"));
    ASSERT_FALSE(builtInFile().empty());
    ASSERT_NE(otherRoot, nullptr);
    // HOME is saved only if it was set. When it was unset, TearDown leaves the sandbox value in
    // place.
    if (const char* home = std::getenv("HOME")) savedHome = home;
    ::setenv("HOME", sandbox.path("home").c_str(), 1);
  }
  void TearDown() override {
    if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);
  }

  std::string anchor() const {
    // The anchor file name contains the current user name, or "user" when the name cannot be read,
    // so each user has one anchor path.
    return sandbox.path("trust/ORBIXKESTRELPenwright-" + platform::currentUserName().value_or("user") + ".crt");
  }
  // This is the per-user NSS database under HOME. The import test expects import to create it,
  // with both folders at mode 0700.
  std::string userDatabase() const { return sandbox.path("home/.pki/nssdb"); }
  std::string firefoxProfile(const std::string& name) const {
    return sandbox.path("home/.mozilla/firefox/" + name);
  }
  // Entries of a database as "nickname|trust"; a listing that fails is a test failure.
  std::vector<std::string> entries(const std::string& folder) const {
    std::vector<std::string> found;
    // A failed listing also yields an empty vector, so this EXPECT is what tells a failed listing
    // apart from a database with no entries.
    auto listed = platform::listCertificateDatabase(folder);
    EXPECT_TRUE(listed.has_value()) << folder;
    if (listed) {
      // The tests expect the trust "C,,", which in NSS marks a CA trusted for TLS servers and for
      // nothing else.
      for (const auto& entry : *listed) found.push_back(entry.nickname + "|" + entry.trust);
    }
    return found;
  }

  // The log named "trust" is the one that logCount and logText read, and the folder list is what
  // the code under test finds under PENWRIGHT_ROOT.
  penwright_test::TestSandbox sandbox{{.tag = "trust",
                                       .folders = {"etc", "lock", "home", "appdata", "log", "trust"},
                                       .logName = std::string("trust")}};
  std::optional<std::string> savedHome;
  static std::string* otherRoot;
};

// The pointer starts as null until SetUpTestSuite fills it.
std::string* TrustTest::otherRoot = nullptr;

TEST_F(TrustTest, TheBuiltInRootIsTheProvisionedOne) {
  // The built-in PEM must match the provisioned file byte for byte, not only in DER.
  EXPECT_EQ(builtInRootCertificatePem(), builtInFile());
  // The test program's folder holds no root file: the built-in one is used.
  EXPECT_EQ(installedRootCertificatePem(), builtInFile());
}

TEST_F(TrustTest, ARootFileBesideTheProgramIsUsedOnlyWhenTrusted) {
  std::string folder = sandbox.path("program");
  std::string file = folder + "/PenwrightRootCA.crt";
  fs::create_directories(folder);
  EXPECT_EQ(installedRootCertificatePemIn(folder), builtInFile()) << "no file";

  // A root file beside the program is taken only when it is a regular file that no one but its
  // owner can write. Mode 0644 passes, while 0664 and a link to a 0644 file both fall back to the
  // built-in root.
  writeFileText(file, *otherRoot);
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(installedRootCertificatePemIn(folder), *otherRoot) << "a file only its owner can change";

  ::chmod(file.c_str(), 0664);
  EXPECT_EQ(installedRootCertificatePemIn(folder), builtInFile()) << "group-writable";

  std::string elsewhere = sandbox.path("elsewhere.crt");
  writeFileText(elsewhere, *otherRoot);
  ::chmod(elsewhere.c_str(), 0644);
  fs::remove(file);
  fs::create_symlink(elsewhere, file);
  EXPECT_EQ(installedRootCertificatePemIn(folder), builtInFile()) << "a link";
}

TEST_F(TrustTest, ImportPutsTheRootIntoTheAnchorsAndTheUserDatabase) {
  // The user database must not exist yet, so that the checks below show that import creates it.
  ASSERT_FALSE(fs::exists(userDatabase()));
  EXPECT_TRUE(importRootCertificate(builtInFile())) << sandbox.logText();

  // symlink_status is used so that a link at the anchor does not count as a regular file.
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(anchor())));
  // The anchor is readable by everyone (0644), while the NSS folders above are private (0700).
  EXPECT_EQ(modeOf(anchor()), 0644u);
  EXPECT_EQ(derOf(readFileText(anchor())), derOf(builtInFile()));
  EXPECT_EQ(modeOf(sandbox.path("home/.pki")), 0700u);
  EXPECT_EQ(modeOf(userDatabase()), 0700u);
  EXPECT_EQ(entries(userDatabase()), std::vector<std::string>{nicknameOf(builtInFile()) + "|C,,"});
  EXPECT_EQ(sandbox.logCount("[Error]"), 0u) << sandbox.logText();
  // No copy of the certificate is left in the temporary folders.
  EXPECT_TRUE(fs::is_empty(sandbox.path("run")));
}

TEST_F(TrustTest, ImportingTwiceSucceedsAndKeepsOneCopy) {
  ASSERT_TRUE(importRootCertificate(builtInFile()));
  struct stat first;
  ASSERT_EQ(::stat(anchor().c_str(), &first), 0);

  EXPECT_TRUE(importRootCertificate(builtInFile())) << sandbox.logText();
  struct stat second;
  ASSERT_EQ(::stat(anchor().c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino) << "an identical anchor is not written again";
  EXPECT_EQ(entries(userDatabase()).size(), 1u);
  std::vector<std::string> anchors;
  // The sandbox trust folder holds only this test's files, so a single entry means that only the
  // anchor is there.
  for (const auto& entry : fs::directory_iterator(sandbox.path("trust"))) anchors.push_back(entry.path().filename());
  EXPECT_EQ(anchors.size(), 1u) << "no temporary file stays beside the anchor";
}

TEST_F(TrustTest, EveryFirefoxProfileWithADatabaseGetsTheRoot) {
  // These are three NSS database locations: a Firefox profile, a snap Firefox profile and a snap
  // Chromium folder. Each must end up with exactly one entry.
  std::vector<std::string> databases = {firefoxProfile("abc.default-release"),
                                        sandbox.path("home/snap/firefox/common/.mozilla/firefox/xyz.default"),
                                        sandbox.path("home/snap/chromium/current/.pki/nssdb")};
  for (const auto& folder : databases) ASSERT_TRUE(makeDatabase(folder)) << folder;
  // This profile folder has no certificate database, and import must not create one in it.
  std::string withoutDatabase = firefoxProfile("new.profile");
  fs::create_directories(withoutDatabase);

  EXPECT_TRUE(importRootCertificate(builtInFile())) << sandbox.logText();
  for (const auto& folder : databases) {
    EXPECT_EQ(entries(folder), std::vector<std::string>{nicknameOf(builtInFile()) + "|C,,"}) << folder;
  }
  EXPECT_TRUE(fs::is_empty(withoutDatabase)) << "a profile without a database is left alone";
}

TEST_F(TrustTest, TextThatIsNotOnePemCertificateIsRefusedAndNothingIsWritten) {
  const std::string& good = builtInFile();
  // body is the index just after the BEGIN line and end is the index of the END line. The cut case
  // therefore keeps the first half of the base64 text followed by the END line.
  size_t body = good.find('\n', good.find("-----BEGIN")) + 1;
  size_t end = good.find("-----END");
  ASSERT_LT(body, end);
  std::string der = derOf(good);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty text", ""},
      {"base64 cut in the middle", good.substr(0, body + (end - body) / 2) + "\n" + good.substr(end)},
      {"no end line", good.substr(0, end)},
      {"two certificates", good + *otherRoot},
      {"not PEM", "hello, this is no certificate\n"},
      {"DER bytes", der},
  };
  // Every import and every removal must add exactly one parse failure line. The expected count
  // rises by one after each call and reaches 12 after the six cases.
  size_t failures = 0;
  for (const Case& c : cases) {
    EXPECT_FALSE(importRootCertificate(c.text)) << c.name;
    EXPECT_EQ(sandbox.logCount("Parse root CA failed: "), ++failures) << c.name;
    EXPECT_FALSE(removeRootCertificate(c.text)) << c.name;
    EXPECT_EQ(sandbox.logCount("Parse root CA failed: "), ++failures) << c.name;
  }
  // None of the refused texts may create an anchor or the user database.
  EXPECT_TRUE(fs::is_empty(sandbox.path("trust")));
  EXPECT_FALSE(fs::exists(sandbox.path("home/.pki")));
}

TEST_F(TrustTest, AnAnchorFolderThatDoesNotOpenFailsButTheBrowsersGetTheRoot) {
  // A file where the folder belongs stops even root, unlike missing write permission.
  fs::remove(sandbox.path("trust"));
  // A plain file named trust makes opening the folder fail with error 20 (ENOTDIR on Linux),
  // whatever the permissions are.
  writeFileText(sandbox.path("trust"), "");

  EXPECT_FALSE(importRootCertificate(builtInFile()));
  EXPECT_EQ(sandbox.logCount("The CA system store did not open: 20"), 1u) << sandbox.logText();
  // The anchor failure does not stop the import into the user database.
  EXPECT_EQ(entries(userDatabase()), std::vector<std::string>{nicknameOf(builtInFile()) + "|C,,"});
}

TEST_F(TrustTest, AnAnchorFolderWithoutWritePermissionFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  ::chmod(sandbox.path("trust").c_str(), 0500);
  // Write permission is given back right after the call, before any check, so the folder can be
  // listed and cleaned up. The error number 13 is EACCES.
  EXPECT_FALSE(importRootCertificate(builtInFile()));
  ::chmod(sandbox.path("trust").c_str(), 0700);
  EXPECT_EQ(sandbox.logCount("The CA system store did not open: 13"), 1u) << sandbox.logText();
  EXPECT_TRUE(fs::is_empty(sandbox.path("trust")));
}

TEST_F(TrustTest, ADatabaseThatRefusesIsReportedAndTheOthersAreStillDone) {
  std::string broken = firefoxProfile("broken.default");
  // A cert9.db that is not a database makes that profile refuse. The anchor, the user database and
  // the good profile must still be written, while the call as a whole reports false.
  writeFileText(broken + "/cert9.db", "this is no database");
  std::string good = firefoxProfile("good.default");
  ASSERT_TRUE(makeDatabase(good));

  EXPECT_FALSE(importRootCertificate(builtInFile()));
  EXPECT_EQ(sandbox.logCount("Import root CA failed: "), 1u) << sandbox.logText();
  EXPECT_TRUE(fs::exists(anchor()));
  EXPECT_EQ(entries(userDatabase()).size(), 1u);
  EXPECT_EQ(entries(good).size(), 1u);

  // Removal carries on in the same way: it reports false overall, but every store that works is
  // emptied.
  EXPECT_FALSE(removeRootCertificate(builtInFile()));
  EXPECT_EQ(sandbox.logCount("Remove root CA failed: "), 1u) << sandbox.logText();
  EXPECT_FALSE(fs::exists(anchor()));
  EXPECT_TRUE(entries(userDatabase()).empty());
  EXPECT_TRUE(entries(good).empty());
}

TEST_F(TrustTest, ImportReplacesALinkAtTheAnchorWithoutWritingThroughIt) {
  std::string target = sandbox.path("elsewhere.txt");
  writeFileText(target, "keep me\n");
  // The anchor path is a link to a file the test owns. Import must put a regular file in its place
  // and leave the target's text unchanged.
  fs::create_symlink(target, anchor());

  EXPECT_TRUE(importRootCertificate(builtInFile())) << sandbox.logText();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(anchor())));
  EXPECT_EQ(derOf(readFileText(anchor())), derOf(builtInFile()));
  EXPECT_EQ(readFileText(target), "keep me\n");
}

TEST_F(TrustTest, RemovalTakesTheRootOutOfEveryStore) {
  std::string profile = firefoxProfile("abc.default");
  ASSERT_TRUE(makeDatabase(profile));
  ASSERT_TRUE(importRootCertificate(builtInFile())) << sandbox.logText();
  ASSERT_EQ(entries(profile).size(), 1u);

  EXPECT_TRUE(removeRootCertificate(builtInFile())) << sandbox.logText();
  // symlink_status is used so that a dangling link left at the anchor would still count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(anchor())));
  EXPECT_TRUE(entries(userDatabase()).empty());
  EXPECT_TRUE(entries(profile).empty());
  EXPECT_TRUE(removeRootCertificate(builtInFile())) << "a second removal finds nothing and succeeds";
  EXPECT_EQ(sandbox.logCount("[Error]"), 0u) << sandbox.logText();
}

TEST_F(TrustTest, RemovalLeavesOtherRootsAlone) {
  // Another root (a renewed one) is in every store under the names of this user.
  ASSERT_TRUE(importRootCertificate(*otherRoot)) << sandbox.logText();

  EXPECT_TRUE(removeRootCertificate(builtInFile())) << sandbox.logText();
  // The other root sits under the same per-user anchor name. Removing the built-in root must
  // therefore compare content and leave the other root in place.
  EXPECT_EQ(derOf(readFileText(anchor())), derOf(*otherRoot));
  EXPECT_EQ(entries(userDatabase()), std::vector<std::string>{nicknameOf(*otherRoot) + "|C,,"});
}

TEST_F(TrustTest, RemovalOfARootNeverImportedSucceedsAndCreatesNothing) {
  EXPECT_TRUE(removeRootCertificate(builtInFile())) << sandbox.logText();
  // Searching for the root must not create the user database or any anchor file.
  EXPECT_FALSE(fs::exists(sandbox.path("home/.pki")));
  EXPECT_TRUE(fs::is_empty(sandbox.path("trust")));
}

TEST_F(TrustTest, WithoutCertutilOnlyTheSystemAnchorsGetTheRoot) {
  // PATH is pointed at an empty folder so that certutil cannot be found. It is restored before any
  // EXPECT, so a failing check cannot leave the empty PATH behind for later tests.
  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::create_directories(sandbox.path("empty-bin"));
  ::setenv("PATH", sandbox.path("empty-bin").c_str(), 1);
  bool imported = importRootCertificate(builtInFile());
  bool removed = removeRootCertificate(builtInFile());
  ::setenv("PATH", savedPath.c_str(), 1);

  EXPECT_TRUE(imported) << sandbox.logText();
  EXPECT_TRUE(removed) << sandbox.logText();
  // One warning is expected from the import and one from the removal, while the anchor line
  // appears only once across both calls.
  EXPECT_EQ(sandbox.logCount("[Warning] Browser certificate databases skipped"), 2u) << sandbox.logText();
  EXPECT_EQ(sandbox.logCount("Root CA in the system anchors"), 1u);
  EXPECT_FALSE(fs::exists(sandbox.path("home/.pki")));
}

}  // namespace
