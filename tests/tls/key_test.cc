// The key unit: the certificate reader, the key from the built-in material and
// from the key-material setting, and the slot choice.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Penwright/Key.h"
#include "PenwrightUtil/OsInfo.h"
#include "tls_support.h"

namespace fs = std::filesystem;

namespace {

using tls_test::CertList;
using tls_test::readFile;
using tls_test::Sandbox;
using tls_test::writeFile;

// Key identifier of the server certificate in a data.dat.
std::string serverKeyId(const std::string& dataDat) {
  // An unparseable file gives an empty list and so an empty id, which callers reject with
  // ASSERT_FALSE(empty()).
  CertList chain(readFile(dataDat));
  return chain.size() > 0 ? tls_test::publicKeyId(chain[0]) : std::string();
}

// Fetches one slot's key, reduces it to its public-key id and releases it; "(no key)" makes a
// missing key compare unequal to any real id rather than equal to an empty one, and the
// EXPECT_FALSE checks that releaseKey leaves the SecureText empty.
std::string keyIdOf(KeySlot slot) {
  SecureText key = getKeyFromSlot(slot);
  if (!key) return "(no key)";
  std::string id = tls_test::publicKeyIdOfPrivateKey(key.view());
  releaseKey(key);
  EXPECT_FALSE(key);
  return id;
}

TEST(Key, BuiltInKeyMatchesTheServerCertificateInBothSlots) {
  Sandbox box;
  std::string certificateKey = serverKeyId(PENWRIGHT_DATA_DAT);
  ASSERT_FALSE(certificateKey.empty());

  SecureText key = getKey();
  ASSERT_TRUE(key);
  // The key must be PEM text; 11 is the length of "-----BEGIN ".
  EXPECT_EQ(key.view().substr(0, 11), "-----BEGIN ");
  EXPECT_EQ(tls_test::publicKeyIdOfPrivateKey(key.view()), certificateKey);
  // This platform's flags are 0, so getKey takes the legacy slot.
  SecureText legacy = getKeyFromSlot(KeySlot::Legacy);
  // Identical bytes from getKey and the legacy slot prove which slot getKey took, which matching
  // ids alone would not show.
  EXPECT_EQ(key.view(), legacy.view());
  releaseKey(key);
  releaseKey(legacy);

  EXPECT_EQ(keyIdOf(KeySlot::Legacy), certificateKey);
  EXPECT_EQ(keyIdOf(KeySlot::Current), certificateKey);
  // The fresh sandbox has no setting file, so no line about the setting may appear in the log.
  EXPECT_FALSE(box.logged("Key material setting"));
}

TEST(Key, SlotFollowsTheSystemFlags) {
  struct Case {
    uint32_t flags;
    KeySlot slot;
  };
  // In these cases 0 and combinations containing kOsWindowsXP give Legacy, while Windows 10,
  // Windows 11 and a bare kOsArch32 give Current, so the architecture bit alone does not select
  // Legacy.
  for (Case c : {Case{0, KeySlot::Legacy}, Case{kOsWindowsXP, KeySlot::Legacy},
                 Case{kOsWindowsXP | kOsArch32, KeySlot::Legacy}, Case{kOsWindows10, KeySlot::Current},
                 Case{kOsWindows11 | kOsArch64, KeySlot::Current}, Case{kOsArch32, KeySlot::Current}}) {
    EXPECT_EQ(keySlotForOsFlags(c.flags), c.slot) << std::hex << c.flags;
  }
  // The running platform must map to Legacy, which the previous test relies on.
  EXPECT_EQ(keySlotForOsFlags(getOsFlags()), KeySlot::Legacy);
}

TEST(Key, SettingOverridesTheBuiltInMaterial) {
  Sandbox box;
  // Provisions a second set of material whose setting is written into the sandbox's data folder;
  // the ASSERT_NE below ensures it differs from the built-in material, otherwise an override could
  // not be seen.
  ASSERT_EQ(tls_test::provision(box.path("other"), box.settingPath()), 0);
  std::string otherKey = serverKeyId(box.path("other/data.dat"));
  ASSERT_FALSE(otherKey.empty());
  ASSERT_NE(otherKey, serverKeyId(PENWRIGHT_DATA_DAT));
  SecureText key = getKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(tls_test::publicKeyIdOfPrivateKey(key.view()), otherKey);
  releaseKey(key);
  EXPECT_EQ(keyIdOf(KeySlot::Current), otherKey);
  EXPECT_TRUE(box.logged("[Normal] Key material from setting: " + box.settingPath()));
}

TEST(Key, DamagedOrUntrustedSettingIsIgnored) {
  struct Case {
    const char* title;
    std::function<void(std::string& text, const std::string& path)> damage;
    const char* logLine;
  };
  // Replaces the value of one "name=" line.
  auto edit = [](const char* name, std::function<void(std::string&)> change) {
    // The line is found by "\n" + name + "=", so only a name at the start of a line matches; the
    // value runs up to the next line feed.
    return [name, change](std::string& text, const std::string&) {
      std::string key = std::string("\n") + name + "=";
      size_t start = text.find(key) + key.size();
      size_t end = text.find('\n', start);
      std::string value = text.substr(start, end - start);
      change(value);
      text.replace(start, end - start, value);
    };
  };
  // Toggles the middle character: '0' becomes '1' and anything else becomes '0', so the value
  // always changes.
  auto flipMiddle = [](std::string& value) {
    char& c = value[value.size() / 2];
    c = c == '0' ? '1' : '0';
  };
  // Content damage must be logged as "(damaged)" and permission or link problems as "(not
  // trusted)"; in every case both slots must fall back to the built-in key.
  const Case cases[] = {
      {"flipped digit in the legacy key", edit("legacy", flipMiddle), "(damaged)"},
      {"flipped digit in the current key", edit("current", flipMiddle), "(damaged)"},
      {"flipped digit in the IV", edit("iv", [](std::string& v) { v[0] = v[0] == '0' ? '1' : '0'; }), "(damaged)"},
      {"other seed", edit("seed", [](std::string& v) { v[7] = v[7] == '0' ? '1' : '0'; }), "(damaged)"},
      {"table value changed", edit("table", [](std::string& v) { v[0] = v[0] == '0' ? '1' : '0'; }), "(damaged)"},
      {"table one value short", edit("table", [](std::string& v) { v.resize(v.size() - 5); }), "(damaged)"},
      {"key cut short", edit("current", [](std::string& v) { v.resize(v.size() - 32); }), "(damaged)"},
      {"not hexadecimal", edit("legacy", [](std::string& v) { v[2] = 'g'; }), "(damaged)"},
      {"line missing", [](std::string& t, const std::string&) { t.erase(t.find("\niv=") + 1, 36); }, "(damaged)"},
      {"line twice", [](std::string& t, const std::string&) { t += "seed=00000000\n"; }, "(damaged)"},
      {"unknown name", [](std::string& t, const std::string&) { t += "extra=1\n"; }, "(damaged)"},
      {"empty file", [](std::string& t, const std::string&) { t.clear(); }, "(damaged)"},
      {"writable by everyone",
       [](std::string&, const std::string& p) { fs::permissions(p, fs::perms(0666), fs::perm_options::replace); },
       "(not trusted)"},
      {"writable by the group",
       [](std::string&, const std::string& p) { fs::permissions(p, fs::perms(0620), fs::perm_options::replace); },
       "(not trusted)"},
      {"a link to a good setting",
       [](std::string&, const std::string& p) {
         // The link points to an intact copy, so the only thing that can cause the refusal is that
         // the setting path is a symbolic link.
         fs::rename(p, p + ".real");
         fs::create_symlink(p + ".real", p);
       },
       "(not trusted)"},
  };
  const std::string builtInKey = serverKeyId(PENWRIGHT_DATA_DAT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case gets a fresh sandbox, so damage from one case never carries into the next.
    Sandbox box;
    ASSERT_EQ(tls_test::provision(box.path("other"), box.settingPath()), 0);
    std::string text = readFile(box.settingPath());
    std::string damaged = text;
    c.damage(damaged, box.settingPath());
    // The permission and link cases change the file on disk and leave the text equal, so writing
    // only on a difference leaves their file exactly as damage made it.
    if (damaged != text) writeFile(box.settingPath(), damaged);

    EXPECT_EQ(keyIdOf(KeySlot::Legacy), builtInKey);
    EXPECT_EQ(keyIdOf(KeySlot::Current), builtInKey);
    // On failure the whole log is printed to show what was written instead.
    EXPECT_TRUE(box.logged(std::string("[Warning] Key material setting ignored ") + c.logLine + ": " +
                           box.settingPath()))
        << box.logText();
  }
}

TEST(Key, SettingWithWindowsLineEndsAndCommentsIsRead) {
  Sandbox box;
  ASSERT_EQ(tls_test::provision(box.path("other"), box.settingPath()), 0);
  std::string text = readFile(box.settingPath());
  // Prepends a comment and a blank line and turns every line feed into CR LF; the reader has to
  // skip both and drop the CRs to reach the same key.
  std::string crlf = "# written on another system\r\n\r\n";
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  writeFile(box.settingPath(), crlf);
  EXPECT_EQ(keyIdOf(KeySlot::Legacy), serverKeyId(box.path("other/data.dat")));
}

TEST(Key, CertificateFileForms) {
  Sandbox box;
  const std::string pem = readFile(PENWRIGHT_DATA_DAT);
  std::string joined, crlf;
  // Builds two forms of the same PEM: joined drops every line feed and crlf replaces each with CR
  // LF; every readable form must come back as joined.
  for (char c : pem) {
    if (c == '\n') {
      crlf += "\r\n";
    } else {
      joined += c;
      crlf += c;
    }
  }
  struct Case {
    const char* title;
    std::string content;
    bool present;
  };
  const Case cases[] = {
      {"line feeds", pem, true},
      {"Windows line ends", crlf, true},
      {"no line ends", joined, true},
      {"empty", "", false},
      {"only line ends", "\r\n\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    writeFile(box.path("data.dat"), c.content);
    auto text = readCertificate(box.path("data.dat"));
    ASSERT_EQ(text.has_value(), c.present);
    if (!c.present) continue;
    EXPECT_EQ(*text, joined);
    // The joined text is what the TLS layer reads: both certificates parse.
    CertList chain(*text);
    EXPECT_EQ(chain.size(), 2u);
  }
  // A file that does not exist gives nullopt, the same as empty content.
  EXPECT_EQ(readCertificate(box.path("missing/data.dat")), std::nullopt);
}

TEST(Key, TheProgramExportsTheKeyRoutine) {
  // RTLD_DEFAULT searches the global symbol scope, so this passes only when the test program
  // exports both routines dynamically.
  EXPECT_NE(dlsym(RTLD_DEFAULT, "getQXWhiteboxResult"), nullptr);
  EXPECT_NE(dlsym(RTLD_DEFAULT, "QXWhiteBoxResultFinal"), nullptr);
}

}  // namespace
