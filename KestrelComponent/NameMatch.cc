// Case-insensitive matching of certificate names and provider names, and the
// one-line text form of an X.509 name those matches run against.
#include "KestrelComponent/NameMatch.h"

#include <locale.h>
#include <openssl/bio.h>
#include <openssl/x509.h>
#include <wctype.h>

#include <algorithm>
#include <string>

#include "KestrelComponent/Identity.h"

namespace kestrel {
namespace {

// The C.UTF-8 locale knows the case pairs of all of Unicode, independent of
// the process's own locale setting. Made once and shared by threads; freed when
// the library is unloaded, since the host loads and unloads it per session.
class CaseLocale {
 public:
  CaseLocale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {}
  ~CaseLocale() {
    if (locale_) freelocale(locale_);
  }
  CaseLocale(const CaseLocale&) = delete;
  CaseLocale& operator=(const CaseLocale&) = delete;
  locale_t get() const { return locale_; }

 private:
  locale_t locale_;
};

locale_t caseLocale() {
  static const CaseLocale locale;
  return locale.get();
}

// Simple case folding: lower(upper(c)) also joins forms such as final sigma,
// long s and the Kelvin sign with their plain letters.
char32_t fold(char32_t c) {
  locale_t locale = caseLocale();
  if (!locale) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  wint_t upper = towupper_l(static_cast<wint_t>(c), locale);
  return static_cast<char32_t>(towlower_l(upper, locale));
}

// Decodes UTF-8 and folds each code point. A byte that does not start a valid
// sequence stands for itself (above the Unicode range) so it only matches the
// same byte.
std::u32string folded(const std::string& text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char b = s[i];
    char32_t cp = 0;
    size_t len = 0;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      len = 4;
    }
    bool valid = len > 0 && i + len <= n;
    for (size_t k = 1; valid && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80)
        valid = false;
      else
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (valid && len > 1) {
      static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) valid = false;
    }
    if (!valid) {
      out.push_back(0x110000 + b);
      ++i;
      continue;
    }
    out.push_back(fold(cp));
    i += len;
  }
  return out;
}

}  // namespace

bool containsIgnoringCase(const std::string& haystack, const std::string& needle) {
  if (needle.empty()) return true;
  std::u32string h = folded(haystack), n = folded(needle);
  return std::search(h.begin(), h.end(), n.begin(), n.end()) != h.end();
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) { return folded(a) == folded(b); }

std::string nameText(const X509_NAME* name) {
  if (!name) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  // RFC 2253 escapes bytes above 0x7F as \XX; without that flag the UTF-8
  // conversion stays readable and matchable.
  std::string text;
  if (X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    if (size > 0) text.assign(data, static_cast<size_t>(size));
  }
  BIO_free(bio);
  return text;
}

}  // namespace kestrel
