/*
 * Produces the service's TLS private key as PEM text. Sealed material may come from a setting file
 * in the folder getCopyPath names, otherwise from the compiled-in tables. Unsealing passes the
 * table and seed to getQXWhiteboxResult for a hex AES key, decrypts the chosen slot with it, and
 * keeps the result only if it parses as a PEM private key. The OS flags choose the slot.
 * Intermediate buffers are wiped before they are freed.
 */
#include "Penwright/Key.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <string.h>

#include <array>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include "Penwright/KeyMaterial.h"
#include "PenwrightUtil/AES.h"
#include "PenwrightUtil/FileUtil.h"
#include "PenwrightUtil/Hex.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/OsInfo.h"
#include "PenwrightUtil/Paths.h"
#include "PenwrightUtil/Text.h"
#include "QXWhiteBoxUtil/QXWhiteBoxUtil.h"
#include "platform/files.h"

namespace {

constexpr const char* kUnit = "Key";
constexpr int kRows = key_material::kTableRows;

using Material = key_material::SealedMaterial;

// Copies the compiled-in material into a Material, so both sources go through the same unseal.
Material builtInMaterial() {
  Material material;
  memcpy(material.table, key_material::kTable, sizeof(material.table));
  material.seed = key_material::kSeed;
  memcpy(material.iv, key_material::kIv, sizeof(material.iv));
  material.legacy.assign(key_material::kSealedKeyLegacy,
                         key_material::kSealedKeyLegacy + key_material::kSealedKeyLegacySize);
  material.current.assign(key_material::kSealedKeyCurrent,
                          key_material::kSealedKeyCurrent + key_material::kSealedKeyCurrentSize);
  return material;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict hexadecimal: an even, non-zero number of digits and nothing else.
bool parseHexBytes(std::string_view text, std::vector<unsigned char>& out) {
  // Example: "0aFF" gives bytes 0x0a, 0xff. Odd length or any non-hex character fails.
  if (text.empty() || text.size() % 2 != 0) return false;
  out.resize(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int high = hexValue(text[2 * i]);
    int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

// Exactly digits characters, most significant first. Example: "0000001f" with 8 digits gives 31.
bool parseHexNumber(std::string_view text, size_t digits, uint32_t& out) {
  if (text.size() != digits) return false;
  uint32_t value = 0;
  for (char c : text) {
    int v = hexValue(c);
    if (v < 0) return false;
    value = value * 16 + static_cast<uint32_t>(v);
  }
  out = value;
  return true;
}

// Reads kRows*kRows four-digit hex entries, comma-separated, with no spaces and no trailing comma.
// Entry i goes to row i / kRows, column i % kRows.
bool parseTable(std::string_view text, uint16_t (&table)[kRows][kRows]) {
  for (int i = 0; i < kRows * kRows; ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != ',') return false;
      text.remove_prefix(1);
    }
    uint32_t value = 0;
    if (text.size() < 4 || !parseHexNumber(text.substr(0, 4), 4, value)) return false;
    table[i / kRows][i % kRows] = static_cast<uint16_t>(value);
    text.remove_prefix(4);
  }
  return text.empty();
}

// The setting's text in the form of KeyMaterial.h; false for anything else, so
// a damaged file is never half used.
bool parseMaterial(std::string_view text, Material& material) {
  // Each of the five names must appear exactly once, in any order. Blank lines and lines starting
  // with # are skipped, and CRLF endings are accepted.
  bool seen[5] = {};
  static constexpr std::array<std::string_view, 5> kNames = {"table", "seed", "iv", "legacy", "current"};
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline takes the rest of the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view name = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    size_t index = 0;
    while (index < kNames.size() && kNames[index] != name) ++index;
    if (index == kNames.size() || seen[index]) return false;
    seen[index] = true;
    bool ok = false;
    std::vector<unsigned char> bytes;
    switch (index) {
      case 0: ok = parseTable(value, material.table); break;
      case 1: ok = parseHexNumber(value, 8, material.seed); break;
      case 2:
        ok = parseHexBytes(value, bytes) && bytes.size() == key_material::kIvSize;
        if (ok) memcpy(material.iv, bytes.data(), bytes.size());
        break;
      case 3: ok = parseHexBytes(value, material.legacy); break;
      case 4: ok = parseHexBytes(value, material.current); break;
    }
    // Only the IV goes through the temporary bytes; legacy and current parse straight into
    // material.
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    if (!ok) return false;
  }
  for (bool s : seen) {
    if (!s) return false;
  }
  return true;
}

// No path when the copy folder is not found, which leaves only the compiled-in material.
std::optional<std::string> settingPath() {
  auto folder = getCopyPath("ORBIXKESTRELPenwrightMain");
  if (!folder) return std::nullopt;
  return utf16ToUtf8(*folder) + "/" + key_material::kSettingFileName;
}

// True when text is a PEM private key the TLS layer can read, and nothing but
// that from its first byte.
bool isPrivateKey(const SecureText& text) {
  static constexpr std::string_view kPemStart = "-----BEGIN ";
  // The prefix check puts the PEM header at the very first byte. The import then has to succeed as
  // an unencrypted key, and the parsed key is discarded.
  if (text.view().substr(0, kPemStart.size()) != kPemStart) return false;
  gnutls_x509_privkey_t key;
  if (gnutls_x509_privkey_init(&key) < 0) return false;
  gnutls_datum_t data = {const_cast<unsigned char*>(text.bytes()), static_cast<unsigned int>(text.size())};
  int rc = gnutls_x509_privkey_import2(key, &data, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN);
  gnutls_x509_privkey_deinit(key);
  return rc >= 0;
}

// Unseals one slot of material. reportFailures: log the memory-failure pair as
// the built-in material does; a setting's failures are reported by the caller.
SecureText unseal(const Material& material, KeySlot slot, bool reportFailures) {
  // Nine freshly allocated rows, as the key routine takes them.
  uint16_t* rows[kRows] = {};
  // If a row allocation fails, the loop stops and the later rows stay null; the cleanup below
  // skips those.
  bool rowsMade = true;
  for (int r = 0; r < kRows; ++r) {
    rows[r] = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * kRows));
    if (rows[r] == nullptr) {
      rowsMade = false;
      break;
    }
    memcpy(rows[r], material.table[r], sizeof(uint16_t) * kRows);
  }
  char* result = rowsMade ? getQXWhiteboxResult(rows, kRows, material.seed) : nullptr;
  for (int r = 0; r < kRows; ++r) {
    if (rows[r] == nullptr) continue;
    explicit_bzero(rows[r], sizeof(uint16_t) * kRows);
    std::free(rows[r]);
  }
  if (result == nullptr) {
    if (reportFailures) logMemoryFail(kUnit, __LINE__);
    return {};
  }

  // The hex result must decode to exactly 32 bytes for the AES key, or the slot gives nothing.
  SecureText aesKey = hexDecode(result);
  const std::vector<unsigned char>& sealed = slot == KeySlot::Legacy ? material.legacy : material.current;
  SecureText plain;
  if (aesKey && aesKey.size() == 32) {
    plain = aesDecrypt(sealed.data(), sealed.size(), aesKey.bytes(), material.iv);
  }
  if (!plain && reportFailures) logMemoryFail(kUnit, __LINE__);

  // keep is saved because QXWhiteBoxResultFinal receives &result, yet free still needs the
  // original pointer.
  aesKey.reset();
  char* keep = result;
  QXWhiteBoxResultFinal(&result);
  std::free(keep);

  // A decryption that succeeds but gives no private key counts as a failure.
  if (plain && !isPrivateKey(plain)) {
    if (reportFailures) logError("Key material does not give a private key", "");
    plain.reset();
  }
  return plain;
}

SecureText keyFromSetting(KeySlot slot) {
  auto path = settingPath();
  if (!path) return {};
  // A file that cannot be read as trusted is ignored. The warning is logged only when the file
  // exists, so an absent setting stays silent.
  auto text = platform::readTrustedSettingsFile(*path);
  if (!text) {
    if (platform::fileExists(*path)) logWarning("Key material setting ignored (not trusted): ", path->c_str());
    return {};
  }
  Material material;
  bool parsed = parseMaterial(*text, material);
  // The setting's text is wiped as soon as it has been parsed.
  explicit_bzero(text->data(), text->size());
  // Both slots must open: a setting damaged in either is not used at all.
  SecureText key;
  if (parsed) {
    // The other slot is unsealed only as a check, then dropped.
    SecureText other = unseal(material, slot == KeySlot::Legacy ? KeySlot::Current : KeySlot::Legacy, false);
    if (other) key = unseal(material, slot, false);
  }
  if (!key) {
    logWarning("Key material setting ignored (damaged): ", path->c_str());
    return {};
  }
  logNormal("Key material from setting: ", path->c_str());
  return key;
}

}  // namespace

// A certificate that cannot be read, or comes back empty, gives no value.
std::optional<std::string> readCertificate(const std::string& path) {
  try {
    auto text = PenwrightParseCert(utf8ToUtf16(path).c_str());
    if (!text || text->empty()) return std::nullopt;
    return text;
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
    return std::nullopt;
  }
}

// Zero flags or the kOsWindowsXP bit choose Legacy; any other flags choose Current.
KeySlot keySlotForOsFlags(uint32_t flags) {
  return (flags == 0 || (flags & kOsWindowsXP) != 0) ? KeySlot::Legacy : KeySlot::Current;
}

// A usable setting wins. A failing setting logs one warning and falls back to the compiled-in
// material, whose failures are logged in detail.
SecureText getKeyFromSlot(KeySlot slot) {
  try {
    SecureText key = keyFromSetting(slot);
    if (key) return key;
    return unseal(builtInMaterial(), slot, true);
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
    return {};
  }
}

SecureText getKey() { return getKeyFromSlot(keySlotForOsFlags(getOsFlags())); }

// release() takes the text out of key, and the text is wiped and freed here.
void releaseKey(SecureText& key) {
  if (!key) return;
  size_t size = key.size();
  char* text = key.release();
  char* keep = text;
  // The routine overwrites up to the first NUL; a key text has none, but clear
  // whatever might follow one so no byte leaves unwiped.
  size_t overwritten = strlen(text);
  QXWhiteBoxResultFinal(&text);
  // Example: a 1700-byte key with no NUL gives strlen 1700, so nothing more is cleared.
  if (overwritten < size) explicit_bzero(keep + overwritten, size - overwritten);
  std::free(keep);
}
