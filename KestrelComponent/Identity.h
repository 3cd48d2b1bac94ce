// Certificate providers and identity selection: the software store of the user
// and every PKCS#11 token, behind one interface, so the signing code does not
// care where a key lives.
//
// Software store: <common application data>/KESTREL/store/ (mode 0700). One
// PKCS#12 file per identity ("<sha256 of the certificate, hex>.p12", kept with
// the password it was imported with) with its certificate beside it
// ("<same>.crt", DER, so listing needs no password), keys waiting for their
// certificate as "<sha256 of the public key, hex>.key" (PKCS#8 PEM), every
// file 0600 and written without following links. The store's provider name is
// kSoftwareProviderName.
//
// Tokens: p11-kit's proxy module loaded through libp11, one PKCS#11 context per
// Providers object (opened on first need, closed by the destructor), used under
// one mutex. A token's provider name is its token label (trailing blanks cut);
// its reader name is the slot description.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrelComponent/Errors.h"

namespace kestrel {

inline constexpr const char* kSoftwareProviderName = "KESTREL Software Store";

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// What a page selects by. Empty texts match everything. Text matching is a
// substring match ignoring letter case for all of Unicode against the RFC 2253
// one-line form ("CN=Alice,O=Example,C=TW") of the name.
struct Selection {
  std::string subject;    // UTF-8
  std::string issuer;     // UTF-8
  std::string provider;   // exact provider name ignoring case; empty = all providers
  std::string reader;     // tokens only: slot description contains this (ignoring case)
  std::vector<std::string> readers;  // when not empty: the slot description must contain one of them
  int32_t keyUsage = 0;   // X.509 key usage bits (0x80 digitalSignature, 0x40 nonRepudiation, ...);
                          // a certificate needs all of them; one without the extension matches any
};

// A certificate with what is known about where its key lives.
struct CertificateEntry {
  X509Ptr certificate;
  std::string provider;  // provider name
  std::string reader;    // slot description for tokens, empty for the store
  std::string location;  // store file path or token object id (hex), for deletion
};

// A usable signing identity: certificate, the chain that came with it (not
// including the certificate itself) and the private key, opened with the PIN.
struct Identity {
  X509Ptr certificate;
  std::vector<X509Ptr> chain;
  PkeyPtr key;  // for a token key, an EVP_PKEY backed by libp11 (valid while the Providers lives)
  std::string provider;
};

// A second owner of the same certificate, chain and key (reference counts
// only; nothing is copied), for keeping an opened identity across calls.
Identity shareIdentity(const Identity& identity);

class Providers {
 public:
  Providers();
  ~Providers();  // closes the PKCS#11 context and every key it handed out
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;

  // Provider names: the software store first, then each token present, in slot order.
  std::vector<std::string> providerNames();
  // Names of the card readers pcsc-lite reports; kNoReaders in *error when the
  // smart card service is not running or has no reader.
  std::vector<std::string> readerNames(ErrorCode* error);

  // Certificates that match, valid ones (now) first, then by latest notBefore.
  std::vector<CertificateEntry> find(const Selection& selection);

  // The best match of find() with its key opened by pin (store: the PKCS#12
  // password; token: the user PIN). kCertNotFound, kWrongPin, kPinLocked,
  // kProviderNotFound as the case may be.
  ErrorCode open(const Selection& selection, const std::string& pin, Identity* identity);
  // Opens the key of one entry of find() with pin, as open() does for the best.
  ErrorCode openEntry(const CertificateEntry& entry, const std::string& pin, Identity* identity);

  // Copies a PKCS#12 file (checked with password) into the software store.
  ErrorCode importPkcs12(const std::string& der, const std::string& password);
  // Removes matching identities (certificate with its key) from their provider;
  // kCertNotFound when none matched. A token that needs a login and is not
  // logged in yet (by an earlier open) needs pin, else kWrongPin.
  ErrorCode remove(const Selection& selection, const std::string& pin = std::string());

  // Generates a key for a certificate request in provider (empty = the store):
  // "RSA" with bits (0 = 2048), or "EC" (P-256; the store only). The key waits
  // there for its certificate. A token needs pin like remove().
  ErrorCode generateRequestKey(const std::string& provider, const std::string& algorithm, int bits,
                               PkeyPtr* key, const std::string& pin = std::string());
  // Installs an issued certificate next to its waiting key (found by public key),
  // with the chain that came with it. deleteRequest: drop the waiting key file
  // once the identity is stored. writeToToken: for token keys, also store the
  // certificate object on the token.
  ErrorCode acceptCertificate(X509* certificate, const std::vector<X509*>& chain, bool deleteRequest,
                              bool writeToToken);

  // ---- Keys and files ----
  // Puts identity's key and certificate (and the CA certificates of its chain
  // the token lacks) on token. A token not logged in yet needs pin, else
  // kWrongPin. kProviderNotFound, kAlreadyExists (the certificate is there),
  // kFileError when the token refuses to store.
  ErrorCode storeOnToken(const std::string& token, const Identity& identity, const std::string& pin);
  // Registered certificates (RegisteredCertificates.h): keeps copies of the
  // end-entity certificates on token, so find() shows them while the token is
  // away (provider: the token label, location "registered:<hash>"; opening
  // their key then gives kProviderNotFound). kProviderNotFound when no such
  // token is present, kCertNotFound when it holds no such certificate.
  ErrorCode registerToken(const std::string& token);
  // Drops the copies of token; kCertNotFound when there were none.
  ErrorCode unregisterToken(const std::string& token);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether the entry fits the selection (the rules of Selection).
bool selectionMatches(const CertificateEntry& entry, const Selection& selection);

// Case-insensitive (full Unicode simple case folding) substring test of UTF-8 texts.
bool containsIgnoringCase(const std::string& haystack, const std::string& needle);
// RFC 2253 one-line form of a name, UTF-8.
std::string nameText(const X509_NAME* name);

}  // namespace kestrel
