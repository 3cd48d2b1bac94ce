/*
 * Converts text to and from Base64, either bare or inside a titled PEM block, using OpenSSL's PEM
 * writer to encode and derBlocks to decode. Both check the title with validTitle first, and
 * decoding returns the UTF-8 bytes in a SecretText and wipes the decoded copies.
 */
#include "KestrelComponent/PemCodec.h"

#include <openssl/pem.h>

#include <climits>
#include <vector>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/BstrText.h"
#include "KestrelComponent/DerText.h"
#include "KestrelComponent/OpenSslHandles.h"

namespace kestrel {
namespace {

// Only printable ASCII is allowed, and no "-----", which would split a BEGIN or END line; the
// empty title passes.
bool validTitle(std::string_view title) {
  for (char c : title)
    if (c < 0x20 || c > 0x7E) return false;
  return title.find("-----") == std::string_view::npos;
}

}  // namespace

Status pemEncode(std::string_view utf8, std::string_view title, std::string* encoded) {
  encoded->clear();
  if (!validTitle(title)) return kInvalidParameter;
  // OpenSSL writes and reads no PEM block without content: the empty text stays empty.
  if (title.empty() || utf8.empty()) {
    *encoded = base64Encode(utf8);
    return {};
  }
  // PEM_write_bio takes the length as a long.
  if (utf8.size() > LONG_MAX) return kInvalidParameter;
  BioPtr out(required(BIO_new(BIO_s_mem()), "BIO_new"));
  std::string name(title);
  required(PEM_write_bio(out.get(), name.c_str(), "", reinterpret_cast<const unsigned char*>(utf8.data()),
                         static_cast<long>(utf8.size())),
           "PEM_write_bio");
  *encoded = bioBytes(out.get());
  return {};
}

Status pemDecode(std::string_view encoded, std::string_view title, SecretText* utf8) {
  utf8->wipe();
  if (!validTitle(title)) return kInvalidParameter;
  std::vector<DerBlock> blocks;
  // An empty block title or an empty requested title matches anything; otherwise the two titles
  // must be equal, and more than one block is refused.
  bool ok = derBlocks(encoded, &blocks) && blocks.size() == 1 &&
            (blocks.front().title.empty() || title.empty() || blocks.front().title == title);
  // An empty text decodes to the empty text.
  if (!ok && encoded.find_first_not_of(" \t\r\n") == std::string_view::npos) return {};
  if (ok) {
    std::string& bytes = blocks.front().der;
    ok = isUtf8(bytes);
    if (ok) {
      utf8->value().reserve(bytes.size());
      utf8->value().assign(bytes);
    }
  }
  // Every block's bytes are cleansed over their full capacity, whether or not decoding succeeded.
  for (DerBlock& block : blocks) OPENSSL_cleanse(block.der.data(), block.der.capacity());
  return ok ? Status() : Status(kBadFormat);
}

}  // namespace kestrel
