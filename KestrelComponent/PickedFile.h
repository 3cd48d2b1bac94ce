// The file the user picked with CAPI_GetFilePath, which CAPI_ReadFile may
// read: a page can read a file only when the user chose it in the dialog.
// The pick is remembered with the file's identity (device and inode), so a
// file put in its place later is not read either.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

// Largest file CAPI_ReadFile hands out.
inline constexpr size_t kMaxPickedFileBytes = 4u << 20;

// CAPI_ReadFile flags: the content as Base64 instead of text.
inline constexpr int32_t kReadFileBase64 = 0x10;

class PickedFile {
 public:
  // Remembers path (what the dialog answered) and the file now there.
  void remember(const std::string& path);
  void forget();

  // The picked file's content when path is exactly the picked path: as text
  // (kBadFormat when it is not UTF-8), or Base64 with kReadFileBase64.
  // kFileError when nothing was picked, path is another one, or the file is
  // not the regular file picked (a link, replaced, gone) or larger than
  // kMaxPickedFileBytes.
  Status read(const std::string& path, int32_t flags, std::string* out) const;

 private:
  std::string path_;
  bool known_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace kestrel
