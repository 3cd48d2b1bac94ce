// Keys and files: PKCS#12 export from the store, password change of a file,
// signing with a file, and the rules for where files may be written.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

constexpr const char* kSubject = "CN=File Alice,O=Penwright Tests,C=TW";

// Reads the whole file as raw bytes; a missing file yields "".
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// lstat does not follow links, so a dangling symlink counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Returns the names in a folder without "." and "..", or nothing if the folder cannot be opened.
// Sorting lets tests compare listings with fixed vectors.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (struct dirent* entry = ::readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Files : public ComponentTest {
 protected:
  // Runs a fixed openssl command line (test paths only) and gives its exit
  // code and its output. Takes the place of the fixture's argument-list form,
  // which these tests do not use.
  static int openssl(const std::string& arguments, std::string* output = nullptr) {
    // stderr is merged into the output so failures show openssl's messages. The command goes
    // through the shell, which is why the callers single-quote passwords.
    std::string command = "openssl " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    int status = ::pclose(pipe);
    if (output) *output = text;
    // Returns -1 when popen failed or openssl did not exit normally, and its exit status
    // otherwise.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The tests treat home_ as the user's home: writes beneath it are accepted and writes outside it
  // refused. Documents inside it is the usual target.
  Files() {
    home_ = sandbox_.path("home");
    docs_ = home_ + "/Documents";
    ::mkdir(docs_.c_str(), 0700);
  }

  // Exports from store 0. The code arrives both as the out value and through errorCode(), and the
  // EXPECT checks that the two agree.
  LONG exportPkcs12(const std::string& subject, const std::string& password, const std::string& folder,
                    const std::string& name, LONG keyUsage = 0) {
    LONG result = -1;
    EXPECT_EQ(component_->CAPIExportPKCS12(Text(subject), 0, keyUsage, Text(password), Text(folder), Text(name),
                                           &result),
              S_OK);
    EXPECT_EQ(errorCode(), result);
    return result;
  }

  // The fourth argument is always 0, and the code arrives only through the out value.
  LONG changePassword(const std::string& path, const std::string& oldPassword, const std::string& newPassword) {
    LONG result = -1;
    EXPECT_EQ(component_->CAPIChangeP12Pwd(Text(path), Text(oldPassword), Text(newPassword), 0, &result), S_OK);
    return result;
  }

  std::optional<std::string> pfxSign(const std::string& path, const std::string& password, const std::string& data,
                                     LONG flags = 0, LONG keyUsage = 0) {
    BSTR result = nullptr;
    EXPECT_EQ(component_->CAPIPFXSign(Text(path), Text(password), Text(data), flags, keyUsage, &result), S_OK);
    return take(result);
  }

  // A PKCS#12 file made by the openssl command from a fresh identity.
  std::string opensslPkcs12(const std::string& subject, const std::string& password, const std::string& name,
                            int keyUsage = 0xC0) {
    // Key, certificate and CA are written to files/, outside the home, only as openssl inputs. The
    // PKCS#12 itself lands in Documents, where the place rules allow access.
    kestrel_test::TestIdentity identity = pki().issue(subject, "RSA", keyUsage, -1, 365, "unused");
    std::string key = sandbox_.path("files/" + name + ".key");
    std::string cert = sandbox_.path("files/" + name + ".crt");
    std::string ca = sandbox_.path("files/ca.crt");
    penwright_test::writeFileText(key, identity.keyPem);
    penwright_test::writeFileText(cert, identity.certificatePem);
    penwright_test::writeFileText(ca, pki().caPem());
    std::string out = docs_ + "/" + name;
    std::string output;
    // The single quotes make passwords with blanks, such as "old pass", arrive as one argument.
    EXPECT_EQ(openssl("pkcs12 -export -in " + cert + " -inkey " + key + " -certfile " + ca + " -out " + out +
                          " -passout pass:'" + password + "'",
                      &output),
              0)
        << output;
    return out;
  }

  std::string home_, docs_;
};

// ---- CAPIExportPKCS12 ----

TEST_F(Files, ExportedFileOpensWithOpensslAndTheNewPassword) {
  importNew(kSubject);
  // The password the identity was imported with opens it and protects the file.
  ASSERT_EQ(exportPkcs12("File Alice", kPassword, docs_, "alice.p12"), 0);
  std::string path = docs_ + "/alice.p12";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The exported file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string info;
  ASSERT_EQ(openssl("pkcs12 -info -nokeys -in " + path + " -passin 'pass:" + std::string(kPassword) + "'", &info), 0)
      << info;
  // -info names the encryption used inside the file, which must be AES-256-CBC.
  EXPECT_NE(info.find("AES-256-CBC"), std::string::npos) << info;
  EXPECT_NE(info.find("File Alice"), std::string::npos);
  EXPECT_NE(info.find("Penwright Test CA"), std::string::npos) << "the chain travels with it";
  // A wrong password must make openssl fail on the same file.
  EXPECT_NE(openssl("pkcs12 -info -nokeys -in " + path + " -passin 'pass:wrong'"), 0);

  // The exported file signs like the stored identity.
  std::optional<std::string> signature = pfxSign(path, kPassword, "exported");
  ASSERT_TRUE(signature.has_value()) << errorCode();
  EXPECT_EQ(verify(*signature, "", 0, "File Alice"), 0);
}

TEST_F(Files, ExportAnswersForBadRequests) {
  importNew(kSubject);
  // Codes are the raw numbers the component returns: the unknown subject and the missing key usage
  // share one code. No case may leave a file behind.
  struct Case {
    const char* name;
    std::string subject, password;
    LONG keyUsage;
    LONG code;
  } cases[] = {
      {"blank subject", " ", "x", 0, 5001},
      {"empty password", "File Alice", "", 0, 5001},
      {"unknown subject", "Nobody", "x", 0, 5002},
      {"key usage missing", "File Alice", "x", 0x20, 5002},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exportPkcs12(c.subject, c.password, docs_, "out.p12", c.keyUsage), c.code) << c.name;
    EXPECT_FALSE(exists(docs_ + "/out.p12")) << c.name;
  }
}

TEST_F(Files, TokenKeysAreNotExported) {
  // Runs only when the fixture's SoftHSM token is ready. The token identity gets its own refusal
  // code, and no file appears.
  if (!tokenReady()) GTEST_SKIP() << "SoftHSM token not available";
  EXPECT_EQ(exportPkcs12("Token Signer", "x", docs_, "token.p12"), 5015);
  EXPECT_FALSE(exists(docs_ + "/token.p12"));
}

TEST_F(Files, ExportWithAnotherPasswordAndNoDialogIsCancelled) {
  importNew(kSubject);
  // DISPLAY is unset so no dialog can open, then restored for later tests. keep holds a copy
  // because the pointer from getenv may not survive unsetenv.
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  ::unsetenv("DISPLAY");
  // The new file's password does not open the stored identity, and no PIN
  // dialog can be shown to ask for the one that does.
  EXPECT_EQ(exportPkcs12("File Alice", "another", docs_, "out.p12"), 5019);
  EXPECT_FALSE(exists(docs_ + "/out.p12"));
  if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
}

// Where a page may have the component write: the same table for an export
// and for a password change.
struct PlaceCase {
  const char* name;
  // Expected export answer for the place that place() builds from name.
  LONG code;
};

class WritePlaces : public Files {
 protected:
  // Sets up the targets: a hidden folder, a real folder reached through the symlink linked, a
  // dangling link in Documents pointing at a not-yet-existing real/victim.p12, and an existing
  // file with known bytes.
  void SetUp() override {
    importNew(kSubject);
    ::mkdir((home_ + "/.hidden").c_str(), 0700);
    ::mkdir((home_ + "/real").c_str(), 0700);
    ASSERT_EQ(::symlink((home_ + "/real").c_str(), (home_ + "/linked").c_str()), 0);
    ASSERT_EQ(::symlink((home_ + "/real/victim.p12").c_str(), (docs_ + "/dangling.p12").c_str()), 0);
    penwright_test::writeFileText(docs_ + "/existing.p12", "keep me");
  }

  // folder and name for each case.
  std::pair<std::string, std::string> place(const std::string& name) {
    // Each name picks a folder outside, inside or around the home. Unknown names fall back to
    // Documents/out.p12, an allowed place.
    if (name == "outside home") return {sandbox_.path("files"), "out.p12"};
    if (name == "system folder") return {"/tmp", "penwright-never.p12"};
    if (name == "hidden folder") return {home_ + "/.hidden", "out.p12"};
    if (name == "hidden file") return {docs_, ".out.p12"};
    if (name == "existing file") return {docs_, "existing.p12"};
    if (name == "link in the path") return {home_ + "/linked", "out.p12"};
    if (name == "link as the file") return {docs_, "dangling.p12"};
    if (name == "traversal") return {docs_ + "/../../files", "out.p12"};
    if (name == "relative folder") return {"Documents", "out.p12"};
    if (name == "name with a slash") return {home_, "Documents/out.p12"};
    if (name == "missing folder") return {home_ + "/nothere", "out.p12"};
    return {docs_, "out.p12"};
  }

  // files/ must hold only identity.p12, and Documents must list only the two entries from SetUp.
  // An empty real folder shows the dangling link was not followed to create victim.p12.
  void expectNothingWritten() {
    EXPECT_EQ(entries(sandbox_.path("files")), std::vector<std::string>{"identity.p12"});
    EXPECT_TRUE(entries(home_ + "/.hidden").empty());
    EXPECT_TRUE(entries(home_ + "/real").empty());
    EXPECT_EQ(entries(docs_), (std::vector<std::string>{"dangling.p12", "existing.p12"}));
    EXPECT_EQ(fileBytes(docs_ + "/existing.p12"), "keep me");
    EXPECT_FALSE(exists("/tmp/penwright-never.p12"));
  }
};

class ExportPlaces : public WritePlaces, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(ExportPlaces, RefusedAndNothingWritten) {
  // Folder and file name for this case.
  auto [folder, name] = place(GetParam().name);
  EXPECT_EQ(exportPkcs12("File Alice", kPassword, folder, name), GetParam().code);
  expectNothingWritten();
}

// Most refusals share one code. An existing target, including a dangling link, has another, and a
// relative folder or a name containing a slash is a bad parameter.
INSTANTIATE_TEST_SUITE_P(
    Places, ExportPlaces,
    ::testing::Values(PlaceCase{"outside home", 5012}, PlaceCase{"system folder", 5012},
                      PlaceCase{"hidden folder", 5012}, PlaceCase{"hidden file", 5012},
                      PlaceCase{"existing file", 5018}, PlaceCase{"link in the path", 5012},
                      PlaceCase{"link as the file", 5018}, PlaceCase{"traversal", 5012},
                      PlaceCase{"relative folder", 5001}, PlaceCase{"name with a slash", 5001},
                      PlaceCase{"missing folder", 5012}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test names may hold only letters, digits and underscores, so blanks become underscores.
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST_F(WritePlaces, AFolderReachedThroughTheHomeItselfIsFine) {
  // Writing straight into the home, and into a folder given with a trailing slash, are both
  // accepted.
  EXPECT_EQ(exportPkcs12("File Alice", kPassword, home_, "top.p12"), 0);
  EXPECT_EQ(exportPkcs12("File Alice", kPassword, docs_ + "/", "slash.p12"), 0);
  EXPECT_TRUE(exists(home_ + "/top.p12"));
  EXPECT_TRUE(exists(docs_ + "/slash.p12"));
}

TEST_F(Files, NullOutputsAreRefused) {
  // With null out pointers each entry point returns E_POINTER as its HRESULT, instead of S_OK with
  // a code.
  EXPECT_EQ(component_->CAPIExportPKCS12(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(component_->CAPIChangeP12Pwd(nullptr, nullptr, nullptr, 0, nullptr), E_POINTER);
  EXPECT_EQ(component_->CAPIPFXSign(nullptr, nullptr, nullptr, 0, 0, nullptr), E_POINTER);
  EXPECT_EQ(component_->CAPIPFXImportSC(nullptr, nullptr, nullptr, 0, nullptr), E_POINTER);
  EXPECT_EQ(component_->CAPIRegisterCertificate(nullptr, 0, nullptr), E_POINTER);
  EXPECT_EQ(component_->CAPIUnRegisterCertificate(nullptr, 0, nullptr), E_POINTER);
  EXPECT_EQ(component_->CAPI_GetFilePath(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(component_->CAPI_ReadFile(nullptr, 0, nullptr), E_POINTER);
}

TEST_F(Files, TextsThatAreNotUtf16AreRefused) {
  // A lone high surrogate is not valid UTF-16, so each call answers 5001; CAPI_ReadFile also
  // leaves its text null.
  const char16_t lone[] = {0xD800, 0};
  BSTR broken = SysAllocString(lone);
  LONG result = -1;
  EXPECT_EQ(component_->CAPIExportPKCS12(broken, 0, 0, Text("x"), Text(docs_), Text("a.p12"), &result), S_OK);
  EXPECT_EQ(result, 5001);
  EXPECT_EQ(component_->CAPIChangeP12Pwd(Text(docs_ + "/a.p12"), broken, Text("x"), 0, &result), S_OK);
  EXPECT_EQ(result, 5001);
  BSTR text = nullptr;
  EXPECT_EQ(component_->CAPI_ReadFile(broken, 0, &text), S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(errorCode(), 5001);
  SysFreeString(broken);
}

// ---- CAPIChangeP12Pwd ----

TEST_F(Files, ChangedPasswordOpensTheFileAndTheOldOneNoLonger) {
  // The openssl-made file starts in Documents with the password "old pass".
  std::string path = opensslPkcs12("CN=Change Bob,O=Penwright Tests,C=TW", "old pass", "bob.p12");
  ASSERT_EQ(changePassword(path, "old pass", "new pass"), 0);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(openssl("pkcs12 -info -nokeys -in " + path + " -passin 'pass:new pass'"), 0);
  EXPECT_NE(openssl("pkcs12 -info -nokeys -in " + path + " -passin 'pass:old pass'"), 0);
  // The old password now fails like any wrong password (5003, as in AFailedChange).
  EXPECT_FALSE(pfxSign(path, "old pass", "x").has_value());
  EXPECT_EQ(errorCode(), 5003);
  std::optional<std::string> signature = pfxSign(path, "new pass", "x");
  ASSERT_TRUE(signature.has_value());
  EXPECT_EQ(verify(*signature, ""), 0);

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file that replaces the original must also be owner-only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(docs_), std::vector<std::string>{"bob.p12"}) << "no temporary file is left";
}

TEST_F(Files, AFailedChangeLeavesTheFileAsItWas) {
  std::string path = opensslPkcs12("CN=Change Carol,O=Penwright Tests,C=TW", "old pass", "carol.p12");
  // Bytes are taken before the failures, so each failed call can be shown to leave the file
  // unchanged.
  std::string before = fileBytes(path);
  penwright_test::writeFileText(docs_ + "/junk.p12", "not a PKCS#12");
  // Wrong old password, empty new password, a non-PKCS#12 file, a missing file and an empty path
  // each give their own code. No temporary file may remain in Documents.
  EXPECT_EQ(changePassword(path, "wrong", "new pass"), 5003);
  EXPECT_EQ(changePassword(path, "old pass", ""), 5001);
  EXPECT_EQ(changePassword(docs_ + "/junk.p12", "old pass", "new"), 5009);
  EXPECT_EQ(changePassword(docs_ + "/missing.p12", "old pass", "new"), 5012);
  EXPECT_EQ(changePassword("", "old pass", "new"), 5001);
  EXPECT_EQ(fileBytes(path), before);
  EXPECT_EQ(entries(docs_), (std::vector<std::string>{"carol.p12", "junk.p12"}));
}

TEST_F(Files, PasswordChangeFollowsThePlaceRules) {
  std::string made = opensslPkcs12("CN=Change Dan,O=Penwright Tests,C=TW", "old", "dan.p12");
  std::string content = fileBytes(made);
  // The same PKCS#12 outside the home, in a hidden folder, behind a link.
  std::string outside = sandbox_.path("files/dan.p12");
  std::string hidden = home_ + "/.hidden/dan.p12";
  ::mkdir((home_ + "/.hidden").c_str(), 0700);
  ::mkdir((home_ + "/real").c_str(), 0700);
  penwright_test::writeFileText(outside, content);
  penwright_test::writeFileText(hidden, content);
  penwright_test::writeFileText(home_ + "/real/dan.p12", content);
  ASSERT_EQ(::symlink((home_ + "/real").c_str(), (home_ + "/linked").c_str()), 0);
  // link.p12 points at the allowed file in Documents, yet it must be refused because the path
  // itself is a link.
  ASSERT_EQ(::symlink(made.c_str(), (docs_ + "/link.p12").c_str()), 0);
  // A path through "..", even one resolving back into Documents, is refused, and so is the
  // Documents folder itself. A relative path is a bad parameter.
  struct {
    std::string path;
    LONG code;
  } cases[] = {{outside, 5012},
               {hidden, 5012},
               {home_ + "/linked/dan.p12", 5012},
               {docs_ + "/link.p12", 5012},
               {docs_ + "/../Documents/dan.p12", 5012},
               {"Documents/dan.p12", 5001},
               {docs_, 5012}};
  for (const auto& c : cases) EXPECT_EQ(changePassword(c.path, "old", "new"), c.code) << c.path;
  // Every copy, including the file the link points to, keeps its original bytes.
  for (const std::string& path : {outside, hidden, home_ + "/real/dan.p12", made})
    EXPECT_EQ(fileBytes(path), content) << path;
  // The link itself is left in place.
  EXPECT_TRUE(::access((docs_ + "/link.p12").c_str(), F_OK) == 0);
}

// ---- CAPIPFXSign and files from the openssl command ----

TEST_F(Files, OpensslPkcs12SignsWithoutBeingImported) {
  std::string path = opensslPkcs12("CN=Pfx Erin,O=Penwright Tests,C=TW", "pfx pass", "erin.p12");
  // The file was never imported, yet it signs, and verify must see Pfx Erin as the signer.
  std::optional<std::string> attached = pfxSign(path, "pfx pass", "hello");
  ASSERT_TRUE(attached.has_value()) << errorCode();
  EXPECT_EQ(verify(*attached, "hello", 0, "Pfx Erin"), 0);

  // Flag 0x10 passes the data as Base64, and 0x11 adds bit 0x1. Failing against other Base64
  // content shows the signature covers the given bytes.
  std::optional<std::string> detached = pfxSign(path, "pfx pass", base64(std::string("\x00\x01\x02", 3)), 0x11);
  ASSERT_TRUE(detached.has_value());
  EXPECT_EQ(verify(*detached, base64(std::string("\x00\x01\x02", 3)), 0x10), 0);
  EXPECT_NE(verify(*detached, base64("other"), 0x10), 0);

  // The key is kept like CAPISign's for the next update.
  BSTR update = nullptr;
  // A null second argument with flags 0 continues with the key the last pfxSign left on the
  // object.
  ASSERT_EQ(component_->CAPISignUpdate(Text("more"), nullptr, 0, &update), S_OK);
  std::optional<std::string> updated = take(update);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(verify(*updated, "more", 0, "Pfx Erin"), 0);

  // Nothing went into the store.
  BSTR found = nullptr;
  // Looking the subject up in the store finds nothing, so pfxSign read the file without importing
  // it.
  ASSERT_EQ(component_->CAPI_XGetUserCertificate(nullptr, Text("Pfx Erin"), 0, 0, &found), S_OK);
  EXPECT_EQ(found, nullptr);
}

TEST_F(Files, OpensslPkcs12ImportsIntoTheStoreAndSigns) {
  std::string path = opensslPkcs12("CN=Pfx Fay,O=Penwright Tests,C=TW", "fay pass", "fay.p12");
  LONG result = -1;
  // Imports from Documents with the file's password, which then also opens the stored identity for
  // sign.
  ASSERT_EQ(component_->CAPIImportPKCS12(Text("fay pass"), Text(docs_), Text("fay.p12"), 0, &result), S_OK);
  ASSERT_EQ(result, 0);
  std::optional<std::string> signature = sign("stored", "Pfx Fay", 0, "fay pass");
  ASSERT_TRUE(signature.has_value());
  EXPECT_EQ(verify(*signature, "stored"), 0);
}

TEST_F(Files, PfxSignAnswersForBadRequests) {
  // Gus's certificate is issued with key usage 0x80, which is why a request for 0x40 fails with
  // 5017 and 0x80 succeeds at the end.
  std::string path = opensslPkcs12("CN=Pfx Gus,O=Penwright Tests,C=TW", "gus", "gus.p12", 0x80);
  penwright_test::writeFileText(docs_ + "/junk.p12", "junk");
  struct {
    const char* name;
    std::string path, password, data;
    LONG flags, keyUsage, code;
  } cases[] = {
      {"wrong password", path, "nope", "x", 0, 0, 5003},
      {"missing file", docs_ + "/none.p12", "gus", "x", 0, 0, 5012},
      {"folder", docs_, "gus", "x", 0, 0, 5012},
      {"not a PKCS#12", docs_ + "/junk.p12", "gus", "x", 0, 0, 5009},
      {"empty path", "", "gus", "x", 0, 0, 5001},
      {"bad Base64", path, "gus", "!!", 0x10, 0, 5001},
      {"key usage", path, "gus", "x", 0, 0x40, 5017},
  };
  // No successful pfxSign comes before this loop, so an empty CAPISignUpdate result can only mean
  // that nothing was kept.
  for (const auto& c : cases) {
    EXPECT_FALSE(pfxSign(c.path, c.password, c.data, c.flags, c.keyUsage).has_value()) << c.name;
    EXPECT_EQ(errorCode(), c.code) << c.name;
    BSTR update = nullptr;
    ASSERT_EQ(component_->CAPISignUpdate(Text("x"), nullptr, 0, &update), S_OK);
    EXPECT_EQ(update, nullptr) << c.name << ": a failed call keeps no key";
  }
  // The same file and password sign once the requested key usage is one the certificate has.
  EXPECT_TRUE(pfxSign(path, "gus", "x", 0, 0x80).has_value());
}

}  // namespace
}  // namespace kestrel_component_test
