// penwright-provision: makes the service's TLS material for one build folder.
//
//   penwright-provision [--key-material FILE] [--no-source] OUTDIR
//
// Writes into OUTDIR:
//   data.dat              the server certificate, then the root certificate (PEM)
//   PenwrightRootCA.crt   the root certificate alone (PEM), for the trust store
//   KeyMaterial.cc        the built-in key material with the server's key sealed
//                         (left out with --no-source: the installer needs only
//                         the setting file)
// With --key-material, also FILE: the same material as a key-material setting
// (mode 0600), as the service reads it from its data folder.
//
// The server's private key is written nowhere in the clear, and the root's
// private key is written nowhere at all.
#include <string.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/provision/Certificates.h"
#include "tools/provision/KeySealing.h"
#include "tools/provision/MaterialFiles.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr, "usage: penwright-provision [--key-material FILE] [--no-source] OUTDIR\n");
  return 2;
}

void wipe(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
}

// Written beside the target and renamed over it, so a failed run leaves no
// half-written output that the build would take as done.
struct StagedFile {
  fs::path target;
  fs::path staged;
};

StagedFile stage(const fs::path& target, const std::string& content) {
  StagedFile file{target, fs::path(target.string() + ".tmp")};
  std::ofstream out(file.staged, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.staged.string());
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  std::string settingFile;
  std::string outDir;
  bool source = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--key-material") {
      if (++i >= argc) return usage();
      settingFile = argv[i];
    } else if (arg == "--no-source") {
      source = false;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else if (outDir.empty()) {
      outDir = arg;
    } else {
      return usage();
    }
  }
  if (outDir.empty()) return usage();

  try {
    fs::create_directories(outDir);
    IssuedCertificates issued = issueCertificates();
    SealedMaterial material;
    sealKeys(issued.serverKeyPkcs8, issued.serverKeySec1, material);
    issued.serverKeyPkcs8.reset();
    issued.serverKeySec1.reset();

    std::vector<StagedFile> files;
    if (source) {
      std::string text = materialSource(material);
      files.push_back(stage(fs::path(outDir) / "KeyMaterial.cc", text));
      wipe(text);
    }
    files.push_back(stage(fs::path(outDir) / "data.dat", issued.serverPem + issued.rootPem));
    files.push_back(stage(fs::path(outDir) / "PenwrightRootCA.crt", issued.rootPem));
    if (!settingFile.empty()) {
      std::string setting = materialSetting(material);
      bool written = platform::writeFile(settingFile, setting);
      wipe(setting);
      if (!written) throw std::runtime_error("cannot write " + settingFile + ": " + platform::lastErrorText());
    }
    for (const StagedFile& file : files) fs::rename(file.staged, file.target);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "penwright-provision: %s\n", error.what());
    return 1;
  }
}
