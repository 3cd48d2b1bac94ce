// The private SoftHSM2 token, set up with SoftHSM's own tools in child
// processes so the test process's PKCS#11 state is left to the code under test.
#include "kestrel_support/soft_token.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace kestrel_test {
namespace {

// The SoftHSM2 module that pkcs11-tool loads to write certificate objects.
constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
// Each tool run may take up to 60 seconds.
constexpr uint32_t kToolTimeoutMs = 60000;

// A new private file (0600, not through a link) holding content.
bool writePrivateFile(const std::string& path, const std::string& content) {
  ::unlink(path.c_str());
  // O_EXCL fails if something reappears at the path after the unlink, and O_NOFOLLOW refuses a
  // symlink; the mode gives the owner alone access.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  // Loops over partial writes; a zero or negative result abandons the file.
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0;
}

// Overwrites the file before removing it: it held a private key.
void shredFile(const std::string& path, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // As many zero bytes as the key text held are written over the file before the unlink.
    std::string zeros(size, '\0');
    (void)!::write(fd, zeros.data(), zeros.size());
    ::close(fd);
  }
  ::unlink(path.c_str());
}

// Success means runProcess returned 0.
bool run(const std::vector<std::string>& argv) { return platform::runProcess(argv, kToolTimeoutMs) == 0; }

}  // namespace

SoftToken::SoftToken(const std::string& folder, const std::string& label, const std::string& userPin,
                     const std::string& soPin)
    : folder_(folder), label_(label), userPin_(userPin) {
  std::string tokens = folder + "/tokens";
  ::mkdir(folder.c_str(), 0700);
  if (::mkdir(tokens.c_str(), 0700) != 0 && errno != EEXIST) return;
  std::string conf = folder + "/softhsm2.conf";
  // The configuration points SoftHSM2 at the private tokens directory and stores objects as files.
  if (!writePrivateFile(conf, "directories.tokendir = " + tokens +
                                  "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n"))
    return;
  ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  // ok_ stays false if any step before this returned early, and store then refuses to run.
  ok_ = run({"softhsm2-util", "--init-token", "--free", "--label", label, "--pin", userPin, "--so-pin", soPin});
}

bool SoftToken::store(const TestIdentity& identity, const std::string& idHex, const std::string& objectLabel) {
  if (!ok_) return false;
  // The key file is named by the object id, so each identity uses its own file.
  std::string keyPath = folder_ + "/import-" + idHex + ".key";
  if (!writePrivateFile(keyPath, identity.keyPem)) return false;
  bool keyStored = run({"softhsm2-util", "--import", keyPath, "--token", label_, "--label", objectLabel, "--id",
                        idHex, "--pin", userPin_});
  // The key file is shredded whether or not the import succeeded.
  shredFile(keyPath, identity.keyPem.size());
  if (!keyStored) return false;

  std::string certPath = folder_ + "/import-" + idHex + ".der";
  if (!writePrivateFile(certPath, identity.certificateDer)) return false;
  // The certificate gets the same id and label as the imported key, which pairs the two on the
  // token.
  bool certStored = run({"pkcs11-tool", "--module", kSoftHsmModule, "--token-label", label_, "--login", "--pin",
                         userPin_, "--write-object", certPath, "--type", "cert", "--id", idHex, "--label",
                         objectLabel});
  ::unlink(certPath.c_str());
  return certStored;
}

}  // namespace kestrel_test
