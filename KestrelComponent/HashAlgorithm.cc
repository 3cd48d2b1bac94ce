/*
 * Maps the page's digest names to OpenSSL digests, and digest NIDs back to short names.
 */
#include "KestrelComponent/HashAlgorithm.h"

#include <openssl/objects.h>

#include <algorithm>

namespace kestrel {
namespace {

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Folds only ASCII letters, so "sha-384" equals "SHA-384" while all other bytes must match
  // exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

const EVP_MD* digestByName(std::string_view name) {
  static const struct {
    const char* name;
    const EVP_MD* (*digest)();
  } kDigests[] = {{"SHA256", EVP_sha256}, {"SHA-256", EVP_sha256}, {"SHA384", EVP_sha384},
                  {"SHA-384", EVP_sha384}, {"SHA512", EVP_sha512}, {"SHA-512", EVP_sha512}};
  if (name.empty()) return EVP_sha256();
  // The table holds digest functions, and only the one for the matching name is called.
  for (const auto& entry : kDigests)
    if (equalIgnoringAsciiCase(name, entry.name)) return entry.digest();
  return nullptr;
}

std::string_view digestName(int nid) {
  // OBJ_nid2sn gives null for an unknown NID, which is reported as the empty text.
  const char* name = OBJ_nid2sn(nid);
  return name != nullptr ? name : "";
}

}  // namespace kestrel
