// The software store's folder, <common application data>/KESTREL/store: made
// private (0700), opened without following links, and every file in it read
// and written through the folder's descriptor, so a link planted in or at the
// folder never redirects a key file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrel::providers {

// Bytes that may be secret (key files, PKCS#12): wiped before release.
class WipedBytes {
 public:
  WipedBytes() = default;
  ~WipedBytes();
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  void assign(const char* data, size_t size);
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes_.data()); }
  size_t size() const { return bytes_.size(); }

 private:
  void wipe();
  std::string bytes_;
};

class StoreFolder {
 public:
  // Largest file the store reads: far above any PKCS#12 with its chain.
  static constexpr size_t kMaxFileSize = 4u << 20;

  enum class Write { kOk, kExists, kFailed };

  // Opens the folder; with create, makes the missing folders (0700) first. A
  // folder that is a link, or belongs to another user, is refused.
  explicit StoreFolder(bool create);
  // The same for another private folder of the component beside the store,
  // <common application data>/KESTREL/<name>.
  StoreFolder(const char* name, bool create);
  ~StoreFolder();
  StoreFolder(const StoreFolder&) = delete;
  StoreFolder& operator=(const StoreFolder&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Names of the entries, dot files (unfinished writes) left out.
  std::vector<std::string> names() const;
  bool exists(const std::string& name) const;
  // A regular file of at most kMaxFileSize bytes, not through a link.
  bool read(const std::string& name, WipedBytes* out) const;
  // Writes under a temporary name (0600) and renames it into place;
  // replace=false keeps an existing file (kExists).
  Write write(const std::string& name, const unsigned char* data, size_t size, bool replace);
  // True when the file is gone afterwards.
  bool remove(const std::string& name);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace kestrel::providers
