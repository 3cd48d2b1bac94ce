/*
 * Reads and writes PKCS#12 through OpenSSL. openPkcs12 parses the DER, checks the password against
 * the MAC before PKCS12_parse, and moves key, certificate and chain into an Identity; packPkcs12
 * goes the other way with PKCS12_create and i2d_PKCS12. changePkcs12Password reads the file, opens
 * it with the old password and packs it with the new one.
 */
#include "KestrelComponent/Pkcs12File.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

#include "KestrelComponent/OpenSslHandles.h"
#include "KestrelComponent/UserFiles.h"

namespace kestrel {
namespace {

using Pkcs12Ptr = std::unique_ptr<PKCS12, OpenSslFree<PKCS12, PKCS12_free>>;

}  // namespace

// A PKCS#12 without a MAC cannot be checked before decryption; one with a MAC
// made over the empty password may use either encoding of it.
bool pkcs12PasswordFits(PKCS12* p12, const std::string& password) {
  if (password.find('\0') != std::string::npos) return false;  // would be cut short
  if (!PKCS12_mac_present(p12)) return true;
  bool fits = PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size())) == 1 ||
              (password.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1);
  // Either failed check leaves entries in the error queue, so the queue is cleared before
  // returning.
  ERR_clear_error();
  return fits;
}

Status openPkcs12(const std::string& der, const std::string& password, Identity* identity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* p = bytes;
  Pkcs12Ptr p12(der.empty() ? nullptr : d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())));
  // p must reach the end of der: trailing bytes after the structure count as kBadFormat, as does
  // an empty der.
  if (!p12 || p != bytes + der.size()) {
    ERR_clear_error();
    return kBadFormat;
  }
  if (!pkcs12PasswordFits(p12.get(), password)) return kWrongPin;
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* chain = nullptr;
  if (!PKCS12_parse(p12.get(), password.c_str(), &key, &certificate, &chain)) {
    ERR_clear_error();
    // Without a MAC a wrong password shows only as a failed decryption.
    return PKCS12_mac_present(p12.get()) ? kBadFormat : kWrongPin;
  }
  // The three outputs get owners at once, so every later return frees them.
  PkeyPtr keyOwner(key);
  X509Ptr certificateOwner(certificate);
  CertificateStackPtr chainOwner(chain);
  // PKCS12_parse can succeed without a key or a certificate; either one missing is kBadFormat.
  if (!key || !certificate) return kBadFormat;
  if (X509_check_private_key(certificate, key) != 1) {
    ERR_clear_error();
    return kBadFormat;
  }
  identity->chain.clear();
  // shift takes the members off one at a time. The leaf certificate, when the file also lists it
  // among the others, is dropped so that it does not appear twice.
  while (chain && sk_X509_num(chain) > 0) {
    X509Ptr member(sk_X509_shift(chain));
    if (X509_cmp(member.get(), certificate) != 0) identity->chain.push_back(std::move(member));
  }
  identity->certificate = std::move(certificateOwner);
  identity->key = std::move(keyOwner);
  identity->provider.clear();
  return {};
}

Status packPkcs12(const Identity& identity, const std::string& password, SecretText* der) {
  der->wipe();
  if (!identity.certificate || !identity.key) return kCertNotFound;
  // A NUL would cut the password short when it is passed as a C string.
  if (password.find('\0') != std::string::npos) return kInvalidParameter;
  CertificateStackPtr chain(required(sk_X509_new_null(), "sk_X509_new_null"));
  for (const X509Ptr& member : identity.chain) {
    // Each member gets a reference of its own before the push; if the push fails, that reference
    // is dropped here before throwing.
    required(X509_up_ref(member.get()), "X509_up_ref");
    if (!sk_X509_push(chain.get(), member.get())) {
      X509_free(member.get());
      throw ComponentFailure("sk_X509_push");
    }
  }
  // The friendly name the certificate came with, if any.
  const unsigned char* alias = X509_alias_get0(identity.certificate.get(), nullptr);
  // A null alias means no friendly name, which is then passed on as a null name.
  std::string name = alias ? reinterpret_cast<const char*>(alias) : "";
  // nid and iteration arguments 0: OpenSSL 3's defaults, AES-256-CBC with
  // PBKDF2 and an HMAC-SHA256 MAC.
  Pkcs12Ptr p12(PKCS12_create(password.c_str(), name.empty() ? nullptr : name.c_str(), identity.key.get(),
                              identity.certificate.get(), chain.get(), 0, 0, 0, 0, 0));
  if (!p12) {
    // A token key cannot be exported (its private part never leaves the token).
    ERR_clear_error();
    return kNotSupported;
  }
  unsigned char* out = nullptr;
  int length = i2d_PKCS12(p12.get(), &out);
  if (length <= 0) throw ComponentFailure("i2d_PKCS12");
  // The DER is copied into der, and OpenSSL's buffer is cleansed as it is freed.
  der->value().assign(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
  OPENSSL_clear_free(out, static_cast<size_t>(length));
  return {};
}

Status exportPkcs12(const Identity& identity, const std::string& password, const std::string& folder,
                    const std::string& name) {
  // An empty password is refused here, before packing.
  if (password.empty()) return kInvalidParameter;
  SecretText der;
  Status status = packPkcs12(identity, password, &der);
  if (!status.ok()) return status;
  return createUserFile(folder, name, der.value());
}

Status changePkcs12Password(const std::string& path, const std::string& oldPassword, const std::string& newPassword) {
  if (newPassword.empty() || newPassword.find('\0') != std::string::npos) return kInvalidParameter;
  SecretText content;
  Status status = readUserFile(path, &content);
  if (!status.ok()) return status;
  Identity identity;
  status = openPkcs12(content.value(), oldPassword, &identity);
  if (!status.ok()) return status;
  SecretText der;
  status = packPkcs12(identity, newPassword, &der);
  if (!status.ok()) return status;
  // The file is replaced only after the old password has opened it and the new DER has been built.
  return replaceUserFile(path, der.value());
}

}  // namespace kestrel
