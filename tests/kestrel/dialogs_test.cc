// The PIN dialog (pinentry driven over Assuan) and the file chooser, with
// scripted stand-ins for the programs on a private Xvfb, and without any
// display at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "KestrelComponent/FileChooser.h"
#include "KestrelComponent/PickedFile.h"
#include "KestrelComponent/PinPrompt.h"
#include "component_fixture.h"
#include "xvfb.h"

namespace kestrel_component_test {
namespace {

// Speaks pinentry's side of Assuan. FAKE_MODE picks the behaviour; every
// command line received is appended to FAKE_LOG (a PIN is never sent to it).
constexpr const char* kFakePinentry = R"(#!/bin/sh
echo started >> "$FAKE_LOG"
if [ "$FAKE_MODE" = garbage ]; then echo "hello there"; sleep 30; exit 0; fi
if [ "$FAKE_MODE" = longline ]; then head -c 3000 /dev/zero | tr '\0' 'x'; echo; sleep 30; exit 0; fi
echo "OK Pleased to meet you"
while IFS= read -r line; do
  echo "$line" >> "$FAKE_LOG"
  case "$line" in
    "GETINFO flavor")
      if [ "$FAKE_MODE" = curses ]; then echo "D gtk2:curses"; else echo "D gtk2"; fi
      echo OK ;;
    GETPIN)
      case "$FAKE_MODE" in
        pin) echo "S PROGRESS"; echo "# a comment"; echo "D $FAKE_PIN"; echo OK ;;
        cancel) echo "ERR 83886179 Operation cancelled <Pinentry>" ;;
        slow) sleep 30; echo "D late"; echo OK ;;
        badescape) echo "D 12%G4"; echo OK ;;
        inquire) echo "INQUIRE PIN" ;;
        quit) exit 0 ;;
      esac ;;
    BYE) echo "OK closing connection"; exit 0 ;;
    *) echo OK ;;
  esac
done
)";

// Reads the request from stdin and answers FAKE_PICK (or cancels when unset).
constexpr const char* kFakeFileDialog = R"(#!/bin/sh
cat > "$FAKE_LOG.request"
echo "started $1" >> "$FAKE_LOG"
[ -n "$FAKE_PICK" ] || exit 1
printf '%s\0' "$FAKE_PICK"
)";

void writeScript(const std::string& path, const std::string& text) {
  penwright_test::writeFileText(path, text);
  ::chmod(path.c_str(), 0700);
}

// The file is read in binary so the NUL separators in the file dialog's request survive. A file
// that does not exist yields an empty string, because nothing is inserted from an unopened buffer.
// The "nothing was started" checks rely on this, since the fake only creates its log when it runs.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own copies of the two fakes in its sandbox and environment variables that
// point the component at them. The Xvfb server is shared by every test of the suite.
class Dialogs : public ComponentTest {
 protected:
  // One server is started before the first test of the suite and deleted after the last. Its
  // display() is empty when it could not be started, which useDisplay turns into a skip.
  static void SetUpTestSuite() { xvfb_ = new penwright_test::Xvfb(); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  // This runs after the ComponentTest constructor, so sandbox_ already exists. Every setenv
  // overwrites, so nothing left by an earlier test leaks in. FAKE_PICK starts unset, so the fake
  // file dialog cancels unless a test calls pick.
  Dialogs() {
    log_ = sandbox_.path("files/dialog.log");
    writeScript(sandbox_.path("files/pinentry"), kFakePinentry);
    writeScript(sandbox_.path("files/filedialog"), kFakeFileDialog);
    ::setenv("KESTREL_PINENTRY", sandbox_.path("files/pinentry").c_str(), 1);
    ::setenv("KESTREL_FILE_DIALOG", sandbox_.path("files/filedialog").c_str(), 1);
    ::setenv("FAKE_LOG", log_.c_str(), 1);
    ::unsetenv("FAKE_PICK");
  }
  ~Dialogs() override {
    for (const char* name : {"KESTREL_PINENTRY", "KESTREL_FILE_DIALOG", "FAKE_LOG", "FAKE_MODE", "FAKE_PIN",
                             "FAKE_PICK"})
      ::unsetenv(name);
  }

  // A display for the dialogs; skips the test when Xvfb is missing.
  std::unique_ptr<penwright_test::DisplaySetting> useDisplay() {
    // The returned DisplaySetting must be kept in a local for the whole test, because the display
    // is only in force while it lives. A null result is what NEED_DISPLAY tests for.
    if (xvfb_->display().empty()) return nullptr;
    return std::make_unique<penwright_test::DisplaySetting>(xvfb_->display());
  }

  // The fakes read these variables when they start, so mode must be called before askPin or the
  // component call that starts them. The pin defaults to empty for modes that never answer with
  // data.
  static void mode(const std::string& value, const std::string& pin = "") {
    ::setenv("FAKE_MODE", value.c_str(), 1);
    ::setenv("FAKE_PIN", pin.c_str(), 1);
  }

  std::string log() const { return fileText(log_); }

  // The fake file dialog prints FAKE_PICK followed by a NUL. The five Text temporaries live until
  // the end of the full expression, so their BSTRs stay valid during the call. take frees the
  // result and gives nullopt when the component returned none.
  std::optional<std::string> pick(const std::string& path, const std::string& title = "Pick a file") {
    ::setenv("FAKE_PICK", path.c_str(), 1);
    BSTR result = nullptr;
    EXPECT_EQ(component_->CAPI_GetFilePath(Text(title), Text("Text files"), Text("*.txt"), Text("/"), Text(""),
                                           &result),
              S_OK);
    return take(result);
  }

  // Flags pass through unchanged; with 0x10 the content comes back Base64-encoded, as
  // ReadFileRefusesLargeAndNonTextContent expects.
  std::optional<std::string> readFile(const std::string& path, LONG flags = 0) {
    BSTR result = nullptr;
    EXPECT_EQ(component_->CAPI_ReadFile(Text(path), flags, &result), S_OK);
    return take(result);
  }

  // The pointer is static so every test of the suite shares one server; it is set and cleared only
  // by the suite hooks.
  static penwright_test::Xvfb* xvfb_;
  std::string log_;
};

penwright_test::Xvfb* Dialogs::xvfb_ = nullptr;

// The macro is a bare if: GTEST_SKIP returns from the test body, so nothing after it runs when the
// display is missing.
#define NEED_DISPLAY(setting) \
  if (!(setting)) GTEST_SKIP() << "Xvfb is not available"

// ---- The PIN dialog ----

TEST_F(Dialogs, PinDialogGivesTheTypedPinDecoded) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  // The fake answers with "D 12%2534%0Aend". Percent-decoding turns %25 into '%' and %0A into a
  // newline, which gives the "12%34\nend" checked below.
  mode("pin", "12%2534%0Aend");
  // The description holds a newline followed by GETPIN and a bare '%', so a line sent unescaped
  // would arrive as a separate command. 30 is the time-out that must reach the fake as SETTIMEOUT
  // 30.
  kestrel::PinRequest request{"Title", "Line one\nGETPIN 100% sure", "PIN:", 30};
  kestrel::SecretText pin;
  ASSERT_EQ(kestrel::askPin(request, &pin).code, kestrel::kOk);
  EXPECT_EQ(pin.value(), "12%34\nend");
  // The log holds every line the fake read, so each find checks a command the component sent.
  std::string commands = log();
  EXPECT_NE(commands.find("OPTION no-grab\n"), std::string::npos);
  EXPECT_NE(commands.find("SETTITLE Title\n"), std::string::npos);
  // The line break and the percent sign are escaped: no second command slips in.
  EXPECT_NE(commands.find("SETDESC Line one%0AGETPIN 100%25 sure\n"), std::string::npos);
  EXPECT_NE(commands.find("SETTIMEOUT 30\n"), std::string::npos);
  // No ttyname option may be sent, and BYE must close the session.
  EXPECT_EQ(commands.find("ttyname"), std::string::npos);
  EXPECT_NE(commands.find("BYE"), std::string::npos);
}

// getPinSent says whether the fake should have received GETPIN before its answer was refused. With
// curses the flavor check fails first, and with garbage and longline the greeting itself is
// refused.
struct RefusedAnswer {
  const char* mode;
  bool getPinSent;
};

class PinDialogRefusals : public Dialogs, public ::testing::WithParamInterface<RefusedAnswer> {};

// Every mode must end as kCancelled with the PIN left empty, whatever the fake does instead of a
// proper D line followed by OK.
TEST_P(PinDialogRefusals, EveryOtherAnswerIsACancel) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  mode(GetParam().mode);
  // The time-out here is one second, so the slow, garbage and longline modes, whose fakes sleep 30
  // seconds, are expected to end as a cancel within the test.
  kestrel::PinRequest request{"Title", "Description", "PIN:", 1};
  kestrel::SecretText pin;
  EXPECT_EQ(kestrel::askPin(request, &pin).code, kestrel::kCancelled);
  EXPECT_TRUE(pin.value().empty());
  // GETPIN shows up in the log only if the fake read it, which separates refusals after the
  // request from refusals before it.
  EXPECT_EQ(log().find("GETPIN") != std::string::npos, GetParam().getPinSent);
}

// The name generator turns each mode into the test-name suffix, for example
// Answers/PinDialogRefusals.EveryOtherAnswerIsACancel/cancel.
INSTANTIATE_TEST_SUITE_P(Answers, PinDialogRefusals,
                         ::testing::Values(RefusedAnswer{"cancel", true}, RefusedAnswer{"slow", true},
                                           RefusedAnswer{"badescape", true}, RefusedAnswer{"inquire", true},
                                           RefusedAnswer{"quit", true}, RefusedAnswer{"curses", false},
                                           RefusedAnswer{"garbage", false}, RefusedAnswer{"longline", false}),
                         [](const auto& info) { return std::string(info.param.mode); });

TEST_F(Dialogs, PinDialogWithoutADisplayStartsNothing) {
  mode("pin", "1234");
  // Both an empty DISPLAY and one that no server answers must give a cancel.
  for (const char* display : {"", ":9999"}) {  // unset, and one nobody serves
    penwright_test::DisplaySetting setting(display);
    kestrel::SecretText pin;
    EXPECT_EQ(kestrel::askPin({"Title", "Description", "PIN:", 30}, &pin).code, kestrel::kCancelled) << display;
  }
  // The fake's first act is to append "started", so an empty log proves it was never started for
  // either display.
  EXPECT_EQ(log(), "");
}

// The path lies inside the sandbox and no file is written there, so starting the program fails;
// that failure must surface as a cancel.
TEST_F(Dialogs, MissingPinentryProgramIsACancel) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  ::setenv("KESTREL_PINENTRY", sandbox_.path("files/no-such-program").c_str(), 1);
  kestrel::SecretText pin;
  EXPECT_EQ(kestrel::askPin({"Title", "Description", "PIN:", 30}, &pin).code, kestrel::kCancelled);
}

// An empty PIN argument makes signing ask through the dialog, which answers with kPassword.
TEST_F(Dialogs, SigningWithoutAPinAsksForTheStorePassword) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  importNew("CN=Dialog Signer,O=Penwright Tests,C=TW");
  mode("pin", kPassword);
  std::optional<std::string> signature = sign("data", "Dialog Signer", 0, "");
  ASSERT_TRUE(signature.has_value()) << errorCode();
  EXPECT_EQ(verify(*signature, ""), 0);

  // A cancelled dialog leaves no signature and error code 5019, the same code the file chooser
  // gives when cancelled.
  mode("cancel");
  EXPECT_FALSE(sign("data", "Dialog Signer", 0, "").has_value());
  EXPECT_EQ(errorCode(), 5019);
}

// The new password is passed in the call, and the dialog supplies the stored one.
TEST_F(Dialogs, ExportUnderANewPasswordAsksForTheStoredOne) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  importNew("CN=Dialog Exporter,O=Penwright Tests,C=TW");
  std::string folder = sandbox_.path("home");
  mode("pin", kPassword);
  LONG result = -1;
  ASSERT_EQ(component_->CAPIExportPKCS12(Text("Dialog Exporter"), 0, 0, Text("brand new"), Text(folder),
                                         Text("exported.p12"), &result),
            S_OK);
  ASSERT_EQ(result, 0);
  BSTR signature = nullptr;
  // Signing with the exported file and "brand new" succeeds only if the file is protected by the
  // new password.
  ASSERT_EQ(component_->CAPIPFXSign(Text(folder + "/exported.p12"), Text("brand new"), Text("x"), 0, 0, &signature),
            S_OK);
  EXPECT_TRUE(take(signature).has_value()) << "the file is protected by the new password";

  // A cancelled password dialog makes the second export report 5019 in result, while the call
  // itself still returns S_OK.
  mode("cancel");
  ASSERT_EQ(component_->CAPIExportPKCS12(Text("Dialog Exporter"), 0, 0, Text("brand new"), Text(folder),
                                         Text("second.p12"), &result),
            S_OK);
  EXPECT_EQ(result, 5019);
}

// The first import gets "9999" from the dialog, not kTokenPin "4321", and must report 5003. The
// second succeeds with the right PIN.
TEST_F(Dialogs, TokenImportAsksForTheTokenPin) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  if (!tokenReady()) GTEST_SKIP() << "SoftHSM token not available";
  kestrel_test::TestIdentity identity =
      pki().issue("CN=Dialog Card,O=Penwright Tests,C=TW", "RSA", 0xC0, -1, 365, kPassword);
  std::string path = sandbox_.path("files/card.p12");
  penwright_test::writeFileText(path, identity.pkcs12);
  LONG result = -1;
  mode("pin", "9999");
  ASSERT_EQ(component_->CAPIPFXImportSC(Text(path), Text(kPassword), Text(kTokenLabel), 0, &result), S_OK);
  EXPECT_EQ(result, 5003) << "a wrong PIN typed";
  mode("pin", kTokenPin);
  ASSERT_EQ(component_->CAPIPFXImportSC(Text(path), Text(kPassword), Text(kTokenLabel), 0, &result), S_OK);
  ASSERT_EQ(result, 0);
  // The dialog's description must name the token by its label.
  EXPECT_NE(log().find("SETDESC Enter the PIN of " + std::string(kTokenLabel)), std::string::npos);
  std::optional<std::string> signature = sign("card", "Dialog Card", 0, kTokenPin, "", kTokenLabel);
  ASSERT_TRUE(signature.has_value()) << errorCode();
  EXPECT_EQ(verify(*signature, "card", 0, "Dialog Card"), 0);
  // Deleting the card identity leaves the process-wide token without it for later tests.
  ASSERT_EQ(component_->CAPIDeleteUsrCert(Text(kTokenLabel), Text("Dialog Card"), 0, 0, &result), S_OK);
  EXPECT_EQ(result, 0);
}

TEST_F(Dialogs, TheRealPinentryClosesItselfAfterItsTimeOut) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  // The test skips unless /usr/bin/pinentry-gtk-2 exists. With KESTREL_PINENTRY unset, the
  // component starts its default program, and nobody answers within the one-second time-out.
  if (::access("/usr/bin/pinentry-gtk-2", X_OK) != 0) GTEST_SKIP() << "pinentry-gtk-2 is not installed";
  ::unsetenv("KESTREL_PINENTRY");
  kestrel::SecretText pin;
  EXPECT_EQ(kestrel::askPin({"Penwright test", "Nobody answers this dialog.", "PIN:", 1}, &pin).code,
            kestrel::kCancelled);
}

// ---- The file chooser ----

TEST_F(Dialogs, FileChooserWithoutADisplayIsCancelled) {
  // The empty setting removes the display for this scope. pick sets FAKE_PICK, but the helper must
  // never start, as the empty log shows.
  penwright_test::DisplaySetting none("");
  std::optional<std::string> chosen = pick(sandbox_.path("home/x.txt"));
  EXPECT_FALSE(chosen.has_value());
  EXPECT_EQ(errorCode(), 5019);
  EXPECT_EQ(log(), "") << "nothing was started";
}

// KESTREL_FILE_DIALOG_PROGRAM is a build-time macro naming the real helper.
TEST_F(Dialogs, TheRealFileChooserClosesItselfAfterItsTimeOut) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  ::setenv("KESTREL_FILE_DIALOG", KESTREL_FILE_DIALOG_PROGRAM, 1);
  kestrel::FileRequest request;
  // A title that looks like an option must still be treated as text.
  request.title = "--display=:12345";  // a text, not an option
  request.fileType = "*.p12; *.pfx";
  request.initPath = sandbox_.path("home");
  request.initFile = "missing.p12";
  request.timeoutSeconds = 1;
  std::string path;
  EXPECT_EQ(kestrel::chooseFile(request, &path).code, kestrel::kCancelled);
  EXPECT_EQ(path, "");
}

TEST_F(Dialogs, TheChosenFileIsReturnedAndReadable) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  std::string path = sandbox_.path("home/notes.txt");
  penwright_test::writeFileText(path, "caf\xC3\xA9 notes\n");
  // An option-looking title is used to check that page texts never become helper arguments.
  std::optional<std::string> chosen = pick(path, "--gtk-module=/tmp/evil.so");
  ASSERT_EQ(chosen, path);
  EXPECT_EQ(errorCode(), 0);
  // The page's texts reach the helper on stdin, not on its command line.
  EXPECT_NE(log().find("started 300"), std::string::npos);
  // The expected request is each of the five fields followed by a NUL, in the order passed to
  // CAPI_GetFilePath. The empty initial file still contributes a lone NUL.
  std::string request;
  for (const char* field : {"--gtk-module=/tmp/evil.so", "Text files", "*.txt", "/", ""}) {
    request += field;
    request.push_back('\0');
  }
  EXPECT_EQ(fileText(log_ + ".request"), request);

  // The UTF-8 text is returned as is, and flag 0x10 returns the same bytes Base64-encoded.
  EXPECT_EQ(readFile(path), "caf\xC3\xA9 notes\n");
  EXPECT_EQ(readFile(path, 0x10), base64("caf\xC3\xA9 notes\n"));
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(Dialogs, CancelledChoiceGivesNothingAndForgetsThePick) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  std::string path = sandbox_.path("home/a.txt");
  penwright_test::writeFileText(path, "a");
  ASSERT_EQ(pick(path), path);
  ::unsetenv("FAKE_PICK");
  BSTR result = nullptr;
  // Null arguments are accepted. With FAKE_PICK unset the fake exits 1, which gives a null result
  // and 5019.
  ASSERT_EQ(component_->CAPI_GetFilePath(nullptr, nullptr, nullptr, nullptr, nullptr, &result), S_OK);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(errorCode(), 5019);
  // After a cancelled choice the earlier pick is forgotten, so reading it fails with 5012.
  EXPECT_FALSE(readFile(path).has_value());
  EXPECT_EQ(errorCode(), 5012);
}

TEST_F(Dialogs, OnlyThePickedFileIsRead) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  std::string picked = sandbox_.path("home/picked.txt");
  std::string other = sandbox_.path("home/other.txt");
  penwright_test::writeFileText(picked, "picked");
  penwright_test::writeFileText(other, "other");

  // Nothing picked yet.
  EXPECT_FALSE(readFile(picked).has_value());
  EXPECT_EQ(errorCode(), 5012);

  ASSERT_EQ(pick(picked), picked);
  // Only the picked path itself may be read. The "./" and "//" spellings name the same file but
  // are still refused, and so are another file, a system file and the empty path.
  for (const std::string& path : {other, sandbox_.path("home/./picked.txt"), sandbox_.path("home//picked.txt"),
                                  std::string("/etc/passwd"), std::string()}) {
    EXPECT_FALSE(readFile(path).has_value()) << path;
    EXPECT_EQ(errorCode(), 5012) << path;
  }
  // Another object has no pick of its own.
  ComponentPtr second = newComponent();
  BSTR result = nullptr;
  ASSERT_EQ(second->CAPI_ReadFile(Text(picked), 0, &result), S_OK);
  EXPECT_EQ(result, nullptr);
}

TEST_F(Dialogs, ThePickedFileMustStayTheSameRegularFile) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  std::string path = sandbox_.path("home/swap.txt");
  penwright_test::writeFileText(path, "first");
  ASSERT_EQ(pick(path), path);

  // Replaced by a link to another file.
  std::string secret = sandbox_.path("home/secret.txt");
  penwright_test::writeFileText(secret, "secret");
  // The original file is moved aside and a symlink to another file takes its path. Reading must
  // fail even though the path string is unchanged.
  ASSERT_EQ(::rename(path.c_str(), sandbox_.path("home/swap.old").c_str()), 0);
  ASSERT_EQ(::symlink(secret.c_str(), path.c_str()), 0);
  EXPECT_FALSE(readFile(path).has_value());
  EXPECT_EQ(errorCode(), 5012);

  // Replaced by another regular file.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  penwright_test::writeFileText(path, "second");
  EXPECT_FALSE(readFile(path).has_value());
  EXPECT_EQ(errorCode(), 5012);
}

TEST_F(Dialogs, ReadFileRefusesLargeAndNonTextContent) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  std::string big = sandbox_.path("home/big.bin");
  // One byte over kMaxPickedFileBytes is refused, while exactly kMaxPickedFileBytes is read in
  // full below, so the limit is inclusive.
  penwright_test::writeFileText(big, std::string(kestrel::kMaxPickedFileBytes + 1, 'a'));
  ASSERT_EQ(pick(big), big);
  EXPECT_FALSE(readFile(big).has_value());
  EXPECT_EQ(errorCode(), 5012);

  std::string full = sandbox_.path("home/full.bin");
  penwright_test::writeFileText(full, std::string(kestrel::kMaxPickedFileBytes, 'a'));
  ASSERT_EQ(pick(full), full);
  std::optional<std::string> content = readFile(full);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->size(), kestrel::kMaxPickedFileBytes);

  std::string binary = sandbox_.path("home/binary.bin");
  // Bytes 0xFF and 0xFE never occur in UTF-8. A plain read gives 5009, but flag 0x10 still returns
  // their Base64.
  penwright_test::writeFileText(binary, std::string("\xFF\xFE\x00\x01", 4));
  ASSERT_EQ(pick(binary), binary);
  EXPECT_FALSE(readFile(binary).has_value());
  EXPECT_EQ(errorCode(), 5009);
  EXPECT_EQ(readFile(binary, 0x10), base64(std::string("\xFF\xFE\x00\x01", 4)));
}

TEST_F(Dialogs, AFolderOrARelativeAnswerIsNotAPick) {
  auto display = useDisplay();
  NEED_DISPLAY(display);
  std::string folder = sandbox_.path("home");
  // The helper's answer is passed through, but reading a directory is refused.
  ASSERT_EQ(pick(folder), folder);  // the helper said so; reading it is refused
  EXPECT_FALSE(readFile(folder).has_value());
  EXPECT_EQ(errorCode(), 5012);

  // The chooser refuses a relative answer itself and reports 5019.
  EXPECT_FALSE(pick("relative.txt").has_value());
  EXPECT_EQ(errorCode(), 5019);
}

}  // namespace
}  // namespace kestrel_component_test
