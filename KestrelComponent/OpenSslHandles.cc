/*
 * Copies out a memory BIO's content, or an empty string when it holds nothing.
 */
#include "KestrelComponent/OpenSslHandles.h"

namespace kestrel {

std::string bioBytes(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

}  // namespace kestrel
