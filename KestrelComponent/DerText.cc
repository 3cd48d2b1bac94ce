#include "KestrelComponent/DerText.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/OpenSslHandles.h"

namespace kestrel {

bool looksLikePem(std::string_view text) { return text.find("-----BEGIN ") != std::string_view::npos; }

bool derBlocks(std::string_view text, std::vector<DerBlock>* blocks) {
  blocks->clear();
  if (!looksLikePem(text)) {
    DerBlock block;
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos || !base64Decode(text, &block.der))
      return false;
    blocks->push_back(std::move(block));
    return true;
  }
  if (text.size() > INT_MAX) return false;
  BioPtr bio(required(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), "BIO_new_mem_buf"));
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
      unsigned long error = ERR_peek_last_error();
      ERR_clear_error();
      // The end of the text after at least one block is the normal way out.
      if (ERR_GET_REASON(error) == PEM_R_NO_START_LINE && !blocks->empty()) return true;
      blocks->clear();
      return false;
    }
    OpenSslTextPtr ownedName(name);
    OpenSslTextPtr ownedHeader(header);
    // The decoded bytes may be a secret the page encoded: wipe OpenSSL's copy.
    struct Wipe {
      unsigned char* data;
      long length;
      ~Wipe() { OPENSSL_clear_free(data, static_cast<size_t>(length)); }
    } wipe{data, length};
    // Encrypted PEM (Proc-Type headers) is not something a page sends here.
    if (header != nullptr && header[0] != '\0') {
      blocks->clear();
      return false;
    }
    blocks->push_back({name, std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length))});
  }
}

}  // namespace kestrel
