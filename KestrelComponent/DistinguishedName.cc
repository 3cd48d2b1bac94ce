/*
 * Turns the one-line name text into an X509_NAME. splitFields cuts the text into key/value fields
 * and resolves backslash escapes. parseDistinguishedName then trims and checks each field and adds
 * it through OpenSSL, handing the name out only when every field was accepted.
 */
#include "KestrelComponent/DistinguishedName.h"

#include <openssl/err.h>

#include <climits>
#include <string>
#include <vector>

namespace kestrel {
namespace {

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

struct Field {
  std::string key;
  std::string value;
  bool hasEquals = false;
};

// Splits on unescaped "," and the first unescaped "=" of each field.
bool splitFields(std::string_view text, std::vector<Field>* fields) {
  // Characters go to the key until the first unescaped "=", then to the value; a later "=" is kept
  // as text, so "CN=a=b" gives the value "a=b".
  Field current;
  std::string* target = &current.key;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (++i == text.size()) return false;  // a trailing backslash escapes nothing
      target->push_back(text[i]);
    } else if (c == ',') {
      fields->push_back(std::move(current));
      current = Field();
      target = &current.key;
    } else if (c == '=' && !current.hasEquals) {
      current.hasEquals = true;
      target = &current.value;
    } else {
      target->push_back(c);
    }
  }
  fields->push_back(std::move(current));
  return true;
}

}  // namespace

Status parseDistinguishedName(std::string_view text, NamePtr* name) {
  name->reset();
  std::vector<Field> fields;
  if (!splitFields(text, &fields)) return kInvalidParameter;
  NamePtr built(required(X509_NAME_new(), "X509_NAME_new"));
  for (Field& field : fields) {
    std::string key = trimmed(field.key);
    std::string value = trimmed(field.value);
    // An empty text or a trailing comma yields a field without "=" and fails here; a NUL in the
    // key would cut the c_str() name short.
    if (!field.hasEquals || key.empty() || value.empty() || value.size() > INT_MAX ||
        key.find('\0') != std::string::npos)
      return kInvalidParameter;
    // Position 0 puts each entry in front of the earlier ones, so "CN=A,O=B" ends up as O, then
    // CN, in DER order.
    if (!X509_NAME_add_entry_by_txt(built.get(), key.c_str(), MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), 0, 0)) {
      ERR_clear_error();
      return kInvalidParameter;
    }
  }
  *name = std::move(built);
  return {};
}

}  // namespace kestrel
