#include "KestrelComponent/BinaryText.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>

#include "KestrelComponent/ErrorState.h"

namespace kestrel {
namespace {

bool isBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// EVP block codecs take int lengths: work through large inputs in pieces of
// whole groups (3 bytes in, 4 characters out).
constexpr size_t kGroupsPerPiece = 1 << 20;

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4 + 1);
  size_t written = 0;
  for (size_t offset = 0; offset < bytes.size();) {
    size_t piece = std::min(bytes.size() - offset, kGroupsPerPiece * 3);
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                            reinterpret_cast<const unsigned char*>(bytes.data() + offset), static_cast<int>(piece));
    if (n < 0) throw ComponentFailure("EVP_EncodeBlock");
    written += static_cast<size_t>(n);
    offset += piece;
  }
  out.resize(written);
  return out;
}

bool base64Decode(std::string_view text, std::string* out) {
  out->clear();
  // The letters without white space; it may be a secret, so it is wiped after.
  std::string letters;
  letters.reserve(text.size());
  size_t padding = 0;
  bool valid = true;
  for (char c : text) {
    if (isSpace(c)) continue;
    if (c == '=') {
      ++padding;
    } else if (!isBase64Letter(c) || padding != 0) {
      valid = false;  // a foreign character, or a letter after padding
      break;
    }
    letters.push_back(c);
  }
  valid = valid && padding <= 2 && letters.size() % 4 == 0;
  if (valid) {
    out->resize(letters.size() / 4 * 3);
    size_t written = 0;
    for (size_t offset = 0; offset < letters.size();) {
      size_t piece = std::min(letters.size() - offset, kGroupsPerPiece * 4);
      int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out->data() + written),
                              reinterpret_cast<const unsigned char*>(letters.data() + offset),
                              static_cast<int>(piece));
      if (n < 0) {
        valid = false;
        break;
      }
      written += static_cast<size_t>(n);
      offset += piece;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (valid) out->resize(written - padding);
  }
  OPENSSL_cleanse(letters.data(), letters.capacity());
  if (!valid) {
    OPENSSL_cleanse(out->data(), out->size());
    out->clear();
  }
  return valid;
}

std::string hexEncode(std::string_view bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  size_t length = 0;
  if (!OPENSSL_buf2hexstr_ex(out.data(), out.size(), &length,
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), '\0'))
    throw ComponentFailure("OPENSSL_buf2hexstr_ex");
  out.resize(length == 0 ? 0 : length - 1);  // the count includes the terminator
  return out;
}

bool hexDecode(const std::string& text, std::string* out) {
  out->clear();
  // OpenSSL reads up to a zero byte: one inside the text would cut it short.
  if (text.empty() || text.find('\0') != std::string::npos) return text.empty();
  out->resize(text.size() / 2 + 1);
  size_t length = 0;
  bool ok = OPENSSL_hexstr2buf_ex(reinterpret_cast<unsigned char*>(out->data()), out->size(), &length,
                                  text.c_str(), '\0') == 1;
  ERR_clear_error();
  if (!ok) {
    OPENSSL_cleanse(out->data(), out->size());
    out->clear();
    return false;
  }
  out->resize(length);
  return true;
}

}  // namespace kestrel
