/*
 * Reads the named file into a SecretText with readBoundedFile, then hands the bytes and the
 * password to the providers' PKCS#12 import and returns its status.
 */
#include "KestrelComponent/Pkcs12Import.h"

#include "KestrelComponent/BoundedFile.h"
#include "KestrelComponent/Secret.h"

namespace kestrel {

Status importPkcs12File(Providers& providers, const std::string& folder, const std::string& fileName,
                        const std::string& password) {
  if (folder.empty() || fileName.empty()) return kInvalidParameter;
  SecretText content;
  if (!readBoundedFile(folder + "/" + fileName, kMaxPkcs12FileBytes, &content)) return kFileError;
  return providers.importPkcs12(content.value(), password);
}

}  // namespace kestrel
