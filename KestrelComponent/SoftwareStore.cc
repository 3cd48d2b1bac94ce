// The software store: PKCS#12 identities and waiting request keys in the
// user's private store folder.
#include "KestrelComponent/SoftwareStore.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "KestrelComponent/Pkcs12File.h"
#include "KestrelComponent/StoreFolder.h"
#include "KestrelComponent/StoreHashes.h"

namespace kestrel::providers {
namespace {

// 32 SHA-256 bytes written as hex.
constexpr size_t kHashHexLength = 64;
// An identity is the .p12 file together with a .crt copy of its certificate under the same
// certificate hash. Waiting keys and token notes are named by the hash of a public key.
constexpr const char* kIdentitySuffix = ".p12";
constexpr const char* kCertificateSuffix = ".crt";
constexpr const char* kWaitingKeySuffix = ".key";
constexpr const char* kTokenRequestSuffix = ".token";

struct Pkcs12Deleter {
  void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
// pop_free frees every certificate in the stack as well as the stack itself.
struct X509StackDeleter {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using Pkcs12Ptr = std::unique_ptr<PKCS12, Pkcs12Deleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

// i2d_X509 allocates the encoding when given a null buffer, which is why it is freed with
// OPENSSL_free. An empty result means the certificate could not be encoded.
std::string certificateHash(X509* certificate) {
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  if (length <= 0) return {};
  std::string hash = sha256Hex(der, static_cast<size_t>(length));
  OPENSSL_free(der);
  return hash;
}

// Waiting keys are named by their public key (SubjectPublicKeyInfo), which is
// all an issued certificate has to find them by.
std::string publicKeyHash(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  int length = i2d_PUBKEY(key, &der);
  if (length <= 0) return {};
  std::string hash = sha256Hex(der, static_cast<size_t>(length));
  OPENSSL_free(der);
  return hash;
}

// Example: a name of 64 lowercase hex digits followed by ".p12" passes. Uppercase digits, another
// length or another suffix fail.
bool isHashName(const std::string& name, const char* suffix) {
  std::string tail(suffix);
  if (name.size() != kHashHexLength + tail.size() || name.compare(kHashHexLength, tail.size(), tail) != 0)
    return false;
  return std::all_of(name.begin(), name.begin() + kHashHexLength,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The identity file name inside the store folder for a path handed out by
// identities(), or empty when path is anything else.
std::string identityName(const StoreFolder& folder, const std::string& path) {
  // The part of path before its last slash must equal the folder path exactly. Example: with the
  // folder "/x/store", "/x/store/<hash>.p12" gives the file name. "/x/store/sub/<hash>.p12" and
  // "/y/<hash>.p12" give an empty result.
  size_t slash = path.rfind('/');
  if (!folder.ok() || slash == std::string::npos || path.compare(0, slash, folder.path()) != 0 ||
      slash != folder.path().size())
    return {};
  std::string name = path.substr(slash + 1);
  return isHashName(name, kIdentitySuffix) ? name : std::string();
}

// The DER must take up the whole buffer; trailing bytes reject it.
Pkcs12Ptr parsePkcs12(const unsigned char* data, size_t size) {
  const unsigned char* p = data;
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(size)));
  if (!p12 || p != data + size) {
    ERR_clear_error();
    return nullptr;
  }
  return p12;
}

struct Unpacked {
  PkeyPtr key;
  X509Ptr certificate;
  X509StackPtr chain;
};

// The three results are put into out before they are checked, so they are freed on every path.
// When a MAC is present, a parse failure is a format error, because the callers have already
// checked the password against the file. A key that does not belong to the certificate is also a
// format error.
ErrorCode unpack(PKCS12* p12, const std::string& password, Unpacked* out) {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* chain = nullptr;
  if (!PKCS12_parse(p12, password.c_str(), &key, &certificate, &chain)) {
    ERR_clear_error();
    // Without a MAC a wrong password shows only as a failed decryption.
    return PKCS12_mac_present(p12) ? kBadFormat : kWrongPin;
  }
  out->key.reset(key);
  out->certificate.reset(certificate);
  out->chain.reset(chain);
  if (!key || !certificate) return kBadFormat;
  if (X509_check_private_key(certificate, key) != 1) {
    ERR_clear_error();
    return kBadFormat;
  }
  return kOk;
}

X509Ptr decodeCertificate(const unsigned char* data, size_t size) {
  const unsigned char* p = data;
  X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(size)));
  if (!certificate || p != data + size) {
    ERR_clear_error();
    return nullptr;
  }
  return certificate;
}

// An existing file becomes kAlreadyExists; every other write failure becomes kFileError.
ErrorCode writeError(StoreFolder::Write result) {
  switch (result) {
    case StoreFolder::Write::kOk:
      return kOk;
    case StoreFolder::Write::kExists:
      return kAlreadyExists;
    default:
      return kFileError;
  }
}

// Puts the identity's certificate and PKCS#12 file into the store. The
// PKCS#12 goes last: it is what makes the identity exist.
ErrorCode storeIdentity(StoreFolder& folder, X509* certificate, const unsigned char* p12, size_t p12Size) {
  std::string hash = certificateHash(certificate);
  std::string der = certificateDer(certificate);
  if (hash.empty() || der.empty()) return kBadFormat;
  std::string identity = hash + kIdentitySuffix;
  // An identity that is already stored is reported before anything is written.
  if (folder.exists(identity)) return kAlreadyExists;
  // The .p12 write is skipped when the certificate write fails, so no identity appears.
  ErrorCode result = writeError(folder.write(hash + kCertificateSuffix,
                                             reinterpret_cast<const unsigned char*>(der.data()), der.size(), true));
  if (result != kOk) return result;
  return writeError(folder.write(identity, p12, p12Size, false));
}

}  // namespace

// Lists only .p12 files with valid hash names. Each certificate is read from the .crt file beside
// it, so listing needs no password. The returned path has the exact form identityName accepts.
std::vector<StoredIdentity> SoftwareStore::identities() const {
  std::vector<StoredIdentity> out;
  StoreFolder folder(false);
  if (!folder.ok()) return out;
  std::vector<std::string> names = folder.names();
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!isHashName(name, kIdentitySuffix)) continue;
    std::string hash = name.substr(0, kHashHexLength);
    WipedBytes der;
    if (!folder.read(hash + kCertificateSuffix, &der)) continue;
    X509Ptr certificate = decodeCertificate(der.data(), der.size());
    // A certificate file that does not belong to its identity is ignored.
    if (!certificate || certificateHash(certificate.get()) != hash) continue;
    out.push_back({std::move(certificate), folder.path() + "/" + name});
  }
  return out;
}

// The original bytes are stored, not a new encoding, so the file keeps the protection of the
// caller's password. Both the size limit and the password are checked before the file is unpacked.
ErrorCode SoftwareStore::importPkcs12(const std::string& der, const std::string& password) {
  if (der.empty() || der.size() > StoreFolder::kMaxFileSize) return kBadFormat;
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  Pkcs12Ptr p12 = parsePkcs12(bytes, der.size());
  if (!p12) return kBadFormat;
  if (!pkcs12PasswordFits(p12.get(), password)) return kWrongPin;
  Unpacked unpacked;
  ErrorCode result = unpack(p12.get(), password, &unpacked);
  if (result != kOk) return result;
  StoreFolder folder(true);
  if (!folder.ok()) return kFileError;
  return storeIdentity(folder, unpacked.certificate.get(), bytes, der.size());
}

ErrorCode SoftwareStore::open(const std::string& path, const std::string& password, Identity* identity) const {
  StoreFolder folder(false);
  std::string name = identityName(folder, path);
  if (name.empty()) return kCertNotFound;
  WipedBytes der;
  if (!folder.read(name, &der)) return kFileError;
  Pkcs12Ptr p12 = parsePkcs12(der.data(), der.size());
  if (!p12) return kBadFormat;
  // An identity stored without a password (an accepted request) has nothing
  // to check a PIN against: the store folder's access rights protect it.
  std::string usable;
  // Example: an identity stored with an empty password, and opened with "1234". The first check
  // fails, the second succeeds, and usable stays empty, so any PIN opens it.
  if (pkcs12PasswordFits(p12.get(), password))
    usable = password;
  else if (!pkcs12PasswordFits(p12.get(), std::string()))
    return kWrongPin;
  Unpacked unpacked;
  ErrorCode result = unpack(p12.get(), usable, &unpacked);
  // Wipes the local copy of the password once unpacking is done.
  if (!usable.empty()) OPENSSL_cleanse(usable.data(), usable.size());
  if (result != kOk) return result;
  identity->chain.clear();
  // Each chain member is taken out of the stack, which moves ownership to member. Any member equal
  // to the identity's own certificate is skipped, so chain holds only other certificates.
  while (unpacked.chain && sk_X509_num(unpacked.chain.get()) > 0) {
    X509Ptr member(sk_X509_shift(unpacked.chain.get()));
    if (X509_cmp(member.get(), unpacked.certificate.get()) != 0) identity->chain.push_back(std::move(member));
  }
  identity->certificate = std::move(unpacked.certificate);
  identity->key = std::move(unpacked.key);
  identity->provider = kSoftwareProviderName;
  return kOk;
}

// Only the .p12 decides the result. A .crt left behind is harmless, since identities() starts from
// .p12 names.
ErrorCode SoftwareStore::remove(const std::string& path) {
  StoreFolder folder(false);
  std::string name = identityName(folder, path);
  if (name.empty() || !folder.exists(name)) return kCertNotFound;
  if (!folder.remove(name)) return kFileError;
  folder.remove(name.substr(0, kHashHexLength) + kCertificateSuffix);
  return kOk;
}

// The algorithm name is compared ignoring case. RSA takes 2048 bits when given 0 and allows 1024
// to 16384. EC is always P-256, whatever bits says. A failed key generation is reported as
// kNotSupported.
ErrorCode SoftwareStore::generateRequestKey(const std::string& algorithm, int bits, PkeyPtr* key) {
  PkeyPtr fresh;
  if (strcasecmp(algorithm.c_str(), "RSA") == 0) {
    if (bits == 0) bits = 2048;
    if (bits < 1024 || bits > 16384) return kInvalidParameter;
    fresh.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
  } else if (strcasecmp(algorithm.c_str(), "EC") == 0) {
    fresh.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  } else {
    return kNotSupported;
  }
  if (!fresh) {
    ERR_clear_error();
    return kNotSupported;
  }
  // The file is named by the public key's hash, so acceptCertificate can find it from the issued
  // certificate alone.
  std::string hash = publicKeyHash(fresh.get());
  BioPtr pem(BIO_new(BIO_s_mem()));  // freed with its buffer wiped (BUF_MEM_free)
  // The key is written as unencrypted PEM; null cipher arguments mean no encryption.
  if (hash.empty() || !pem || !PEM_write_bio_PrivateKey(pem.get(), fresh.get(), nullptr, nullptr, 0, nullptr, nullptr))
    return kFileError;
  char* data = nullptr;
  long size = BIO_get_mem_data(pem.get(), &data);
  StoreFolder folder(true);
  if (!folder.ok()) return kFileError;
  ErrorCode result = writeError(
      folder.write(hash + kWaitingKeySuffix, reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(size), false));
  // The key is handed out only once its file has been written.
  if (result != kOk) return result;
  *key = std::move(fresh);
  return kOk;
}

ErrorCode SoftwareStore::acceptCertificate(X509* certificate, const std::vector<X509*>& chain, bool deleteRequest) {
  EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
  if (!publicKey) {
    ERR_clear_error();
    return kBadFormat;
  }
  std::string keyName = publicKeyHash(publicKey) + kWaitingKeySuffix;
  StoreFolder folder(false);
  // Every way of not finding a matching waiting key gives kNoPendingRequest, which makes Providers
  // go on to the token notes.
  if (!folder.ok()) return kNoPendingRequest;
  if (folder.exists(certificateHash(certificate) + kIdentitySuffix)) return kAlreadyExists;
  WipedBytes pem;
  if (!folder.read(keyName, &pem)) return kNoPendingRequest;
  // The BIO only reads pem's bytes, and pem outlives it.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || X509_check_private_key(certificate, key.get()) != 1) {
    ERR_clear_error();
    return kNoPendingRequest;
  }
  X509StackPtr stack(sk_X509_new_null());
  if (!stack) return kFileError;
  // Null members and the certificate itself are skipped. Each member gets one more reference
  // because the stack's deleter frees whatever it holds, and a failed push gives that reference
  // back.
  for (X509* member : chain) {
    if (!member || X509_cmp(member, certificate) == 0) continue;
    if (!X509_up_ref(member)) return kFileError;
    if (!sk_X509_push(stack.get(), member)) {
      X509_free(member);
      return kFileError;
    }
  }
  // AES-256/PBKDF2 with an empty password: the private folder protects it, as
  // it protects the waiting key it replaces.
  Pkcs12Ptr p12(PKCS12_create("", nullptr, key.get(), certificate, stack.get(), 0, 0, 0, 0, 0));
  if (!p12) {
    ERR_clear_error();
    return kBadFormat;
  }
  unsigned char* der = nullptr;
  // i2d_PKCS12 allocates the encoding, which holds the private key, so OPENSSL_clear_free wipes it
  // before freeing.
  int length = i2d_PKCS12(p12.get(), &der);
  if (length <= 0) return kBadFormat;
  ErrorCode result = storeIdentity(folder, certificate, der, static_cast<size_t>(length));
  OPENSSL_clear_free(der, static_cast<size_t>(length));
  if (result != kOk) return result;
  // The waiting key is removed only after the identity is stored. If it is kept, accepting the
  // same certificate again gives kAlreadyExists.
  if (deleteRequest && !folder.remove(keyName)) return kFileError;
  return kOk;
}

ErrorCode SoftwareStore::noteTokenRequest(EVP_PKEY* key, const std::string& token, const std::string& idHex) {
  std::string hash = publicKeyHash(key);
  if (hash.empty()) return kBadFormat;
  StoreFolder folder(true);
  if (!folder.ok()) return kFileError;
  // Example: id "01ab" on token "Card" is stored as "01ab\nCard".
  std::string note = idHex + "\n" + token;
  return writeError(folder.write(hash + kTokenRequestSuffix, reinterpret_cast<const unsigned char*>(note.data()),
                                 note.size(), true));
}

bool SoftwareStore::findTokenRequest(EVP_PKEY* publicKey, std::string* token, std::string* idHex) const {
  std::string hash = publicKeyHash(publicKey);
  StoreFolder folder(false);
  WipedBytes note;
  if (hash.empty() || !folder.ok() || !folder.read(hash + kTokenRequestSuffix, &note)) return false;
  std::string text(reinterpret_cast<const char*>(note.data()), note.size());
  size_t newline = text.find('\n');
  // Splits at the first newline and needs text on both sides of it. Example: "01ab\nCard" gives
  // "01ab" and "Card", while "\nCard" and "01ab\n" give false.
  if (newline == std::string::npos || newline == 0 || newline + 1 >= text.size()) return false;
  *idHex = text.substr(0, newline);
  *token = text.substr(newline + 1);
  return true;
}

void SoftwareStore::dropTokenRequest(EVP_PKEY* publicKey) {
  std::string hash = publicKeyHash(publicKey);
  StoreFolder folder(false);
  // Failures are ignored; a note that is left over does no more than take part in a later lookup.
  if (!hash.empty() && folder.ok()) folder.remove(hash + kTokenRequestSuffix);
}

}  // namespace kestrel::providers
