// PKCS#11 tokens through libp11 and p11-kit's proxy module.
#include "KestrelComponent/TokenProviders.h"

#include <libp11.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <array>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "KestrelComponent/NameMatch.h"

namespace kestrel::providers {
namespace {

// p11-kit's proxy serves every module registered with p11-kit and shares their
// initialisation with other users in the process. The bare name is the
// fallback when the multiarch path differs.
constexpr const char* kProxyModules[] = {"/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so", "p11-kit-proxy.so"};

// PKCS#11 return values the login maps to the component's codes.
constexpr unsigned long kCkrPinIncorrect = 0xA0;
constexpr unsigned long kCkrPinInvalid = 0xA1;
constexpr unsigned long kCkrPinLenRange = 0xA2;
constexpr unsigned long kCkrPinExpired = 0xA3;
constexpr unsigned long kCkrPinLocked = 0xA4;

constexpr const char* kRequestKeyLabel = "KESTREL request";
constexpr size_t kRequestKeyIdLength = 20;
constexpr int kMaxChainLength = 8;

std::string trimmed(const char* text) {
  std::string out = text ? text : "";
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return out;
}

std::string hexOf(const unsigned char* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 15]);
  }
  return out;
}

// The PKCS#11 return value libp11 left on the error queue, 0 when none. The
// queue is emptied.
unsigned long lastCkr() {
  unsigned long ckr = 0;
  int library = ERR_get_CKR_code();
  while (unsigned long error = ERR_get_error()) {
    if (ERR_GET_LIB(error) == library) ckr = ERR_GET_REASON(error);
  }
  return ckr;
}

ErrorCode loginError(unsigned long ckr) {
  switch (ckr) {
    case kCkrPinLocked:
      return kPinLocked;
    case kCkrPinIncorrect:
    case kCkrPinInvalid:
    case kCkrPinLenRange:
    case kCkrPinExpired:
      return kWrongPin;
    default:
      return kProviderNotFound;  // the token did not answer (removed, broken)
  }
}

// What a successful login's PIN was, kept only as a salted digest: libp11
// answers a login on a token that is already logged in without asking the
// token, so a later PIN is compared with this instead.
struct PinDigest {
  std::array<unsigned char, 16> salt{};
  std::array<unsigned char, 32> digest{};
  bool set = false;

  static bool compute(const std::array<unsigned char, 16>& salt, const std::string& pin,
                      std::array<unsigned char, 32>* out) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned int length = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) &&
              EVP_DigestUpdate(ctx, salt.data(), salt.size()) && EVP_DigestUpdate(ctx, pin.data(), pin.size()) &&
              EVP_DigestFinal_ex(ctx, out->data(), &length);
    EVP_MD_CTX_free(ctx);
    return ok && length == out->size();
  }
  void remember(const std::string& pin) {
    set = RAND_bytes(salt.data(), static_cast<int>(salt.size())) == 1 && compute(salt, pin, &digest);
  }
  bool matches(const std::string& pin) const {
    std::array<unsigned char, 32> candidate{};
    return set && compute(salt, pin, &candidate) && CRYPTO_memcmp(candidate.data(), digest.data(), digest.size()) == 0;
  }
  void forget() {
    OPENSSL_cleanse(digest.data(), digest.size());
    set = false;
  }
};

// Counts the keys handed out that their holders have not freed yet. Each
// such EVP_PKEY carries the tracker in its ex_data; OpenSSL calls back when
// the last reference goes. The tracker outlives its TokenProviders while keys
// are out.
struct KeyTracker {
  std::atomic<long> holders{1};  // the TokenProviders plus every key out
  std::atomic<long> keysOut{0};
};

void releaseTracker(KeyTracker* tracker) {
  if (tracker->holders.fetch_sub(1) == 1) delete tracker;
}

void trackedKeyFreed(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) {
  if (!data) return;  // called for every EVP_PKEY of the process
  auto* tracker = static_cast<KeyTracker*>(data);
  tracker->keysOut.fetch_sub(1);
  releaseTracker(tracker);
}

int trackedKeyCopied(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void** data, int, long, void*) {
  if (data && *data) {
    auto* tracker = static_cast<KeyTracker*>(*data);
    tracker->holders.fetch_add(1);
    tracker->keysOut.fetch_add(1);
  }
  return 1;
}

// The ex_data slot, given back when this library is unloaded so OpenSSL never
// calls into unmapped code.
class TrackerSlot {
 public:
  TrackerSlot() : index_(EVP_PKEY_get_ex_new_index(0, nullptr, nullptr, trackedKeyCopied, trackedKeyFreed)) {}
  ~TrackerSlot() {
    if (index_ >= 0) CRYPTO_free_ex_index(CRYPTO_EX_INDEX_EVP_PKEY, index_);
  }
  int index() const { return index_; }

 private:
  int index_;
};

int trackerIndex() {
  static TrackerSlot slot;
  return slot.index();
}

}  // namespace

struct TokenProviders::Impl {
  std::mutex mutex;
  PKCS11_CTX* ctx = nullptr;
  bool loaded = false;
  PKCS11_SLOT* slots = nullptr;
  unsigned int slotCount = 0;
  bool enumerated = false;
  std::set<unsigned long> sessionModeSet;   // slot ids whose session mode we chose
  std::map<unsigned long, PinDigest> pins;  // by slot id
  KeyTracker* tracker = new KeyTracker;

  ~Impl() {
    for (auto& entry : pins) entry.second.forget();
    // A key still out points into the slots' caches and the module: leave
    // them (the holder broke the contract, but must not crash).
    if (tracker->keysOut.load() == 0) {
      if (slots) PKCS11_release_all_slots(ctx, slots, slotCount);
      if (ctx) {
        if (loaded) PKCS11_CTX_unload(ctx);
        PKCS11_CTX_free(ctx);
      }
    }
    releaseTracker(tracker);
    ERR_clear_error();
  }

  // Loads the proxy on first use and lists the slots. The list is made anew
  // (tokens come and go) only while no key is out: releasing it frees the
  // objects those keys use, and libp11 0.4.12's PKCS11_update_slots crashes
  // on a list of more than one slot. Releasing the slots also closes their
  // sessions, which logs the tokens out.
  bool refresh() {
    if (!ctx) {
      ctx = PKCS11_CTX_new();
      if (!ctx) return false;
    }
    if (!loaded) {
      for (const char* module : kProxyModules) {
        if (PKCS11_CTX_load(ctx, module) == 0) {
          loaded = true;
          break;
        }
      }
      if (!loaded) {
        ERR_clear_error();
        return false;
      }
    }
    if (enumerated && tracker->keysOut.load() > 0) return true;
    if (slots) PKCS11_release_all_slots(ctx, slots, slotCount);
    slots = nullptr;
    slotCount = 0;
    enumerated = false;
    for (auto& entry : pins) entry.second.forget();
    pins.clear();
    sessionModeSet.clear();
    if (PKCS11_enumerate_slots(ctx, &slots, &slotCount) != 0) {
      ERR_clear_error();
      slots = nullptr;
      slotCount = 0;
      return false;
    }
    enumerated = true;
    for (unsigned int i = 0; i < slotCount; ++i) {
      PKCS11_SLOT* slot = &slots[i];
      if (!slot->token || !slot->token->initialized) continue;
      unsigned long id = PKCS11_get_slotid_from_slot(slot);
      if (sessionModeSet.insert(id).second) {
        // libp11 keeps the mode of the first session for the slot; choose
        // read-write up front so storing and generating work after a login.
        PKCS11_open_session(slot, slot->token->readOnly ? 0 : 1);
      }
    }
    ERR_clear_error();
    return true;
  }

  template <typename F>
  void forEachToken(F&& visit) {
    for (unsigned int i = 0; i < slotCount; ++i) {
      PKCS11_SLOT* slot = &slots[i];
      if (slot->token && slot->token->initialized) visit(slot);
    }
  }

  PKCS11_SLOT* findToken(const std::string& label) {
    for (unsigned int i = 0; i < slotCount; ++i) {
      PKCS11_SLOT* slot = &slots[i];
      if (slot->token && slot->token->initialized && equalsIgnoringCase(trimmed(slot->token->label), label))
        return slot;
    }
    return nullptr;
  }

  ErrorCode login(PKCS11_SLOT* slot, const std::string& pin) {
    if (!slot->token->loginRequired) return kOk;
    unsigned long id = PKCS11_get_slotid_from_slot(slot);
    PinDigest& known = pins[id];
    int loggedIn = 0;
    PKCS11_is_logged_in(slot, 0, &loggedIn);
    if (loggedIn) {
      // Logged in means keys are out (see refresh), and logging out would
      // free what they use. Another PIN than the one that logged in is
      // refused, and so is every PIN after it until the keys are back and
      // the token is logged out: no guessing past the token's retry counter.
      if (known.matches(pin)) return kOk;
      // No PIN is no guess (the caller asks the user and comes back with
      // one): it must not cost the login other holders rely on.
      if (pin.empty()) return kWrongPin;
      known.forget();
      return kWrongPin;
    }
    if (slot->token->userPinLocked) return kPinLocked;
    // A PIN pad asks the user itself; otherwise an empty PIN (or one cut
    // short by a NUL) would only spend one of the token's tries.
    const char* given = slot->token->secureLogin ? nullptr : pin.c_str();
    if (given && (pin.empty() || pin.find('\0') != std::string::npos)) return kWrongPin;
    if (PKCS11_login(slot, 0, given) != 0) return loginError(lastCkr());
    // libp11 counts "already logged in" (another user of the module in this
    // process) as success without the token checking the PIN: log out and in
    // again so it does. Not for a PIN pad, which would ask the user twice.
    if (!slot->token->secureLogin) {
      if (PKCS11_logout(slot) != 0) {
        ERR_clear_error();
        return kProviderNotFound;
      }
      if (PKCS11_login(slot, 0, given) != 0) return loginError(lastCkr());
    }
    known.remember(pin);
    return kOk;
  }

  // Whether the slot is usable for private objects without a PIN.
  bool readyWithoutPin(PKCS11_SLOT* slot) {
    if (!slot->token->loginRequired) return true;
    int loggedIn = 0;
    PKCS11_is_logged_in(slot, 0, &loggedIn);
    return loggedIn != 0;
  }

  ErrorCode loginIfGiven(PKCS11_SLOT* slot, const std::string& pin) {
    if (pin.empty() && readyWithoutPin(slot)) return kOk;
    return login(slot, pin);
  }

  // The token named label, with the slot list refreshed, logged in for the
  // call: with login, or with loginIfGiven when the PIN may be left out.
  // kProviderNotFound when the token is not there.
  ErrorCode loggedInToken(const std::string& label, const std::string& pin, bool pinOptional, PKCS11_SLOT** out) {
    if (!refresh()) return kProviderNotFound;
    PKCS11_SLOT* slot = findToken(label);
    if (!slot) return kProviderNotFound;
    *out = slot;
    return pinOptional ? loginIfGiven(slot, pin) : login(slot, pin);
  }

  PKCS11_CERT* findCertificate(PKCS11_SLOT* slot, X509* certificate) {
    PKCS11_CERT* certs = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_certs(slot->token, &certs, &count) != 0) {
      ERR_clear_error();
      return nullptr;
    }
    for (unsigned int i = 0; i < count; ++i)
      if (certs[i].x509 && X509_cmp(certs[i].x509, certificate) == 0) return &certs[i];
    return nullptr;
  }

  std::vector<X509Ptr> chainOf(PKCS11_SLOT* slot, X509* certificate) {
    std::vector<X509Ptr> chain;
    PKCS11_CERT* certs = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_certs(slot->token, &certs, &count) != 0) {
      ERR_clear_error();
      return chain;
    }
    X509* current = certificate;
    for (int depth = 0; depth < kMaxChainLength; ++depth) {
      if (X509_check_issued(current, current) == X509_V_OK) break;  // self-signed: the top
      X509* issuer = nullptr;
      for (unsigned int i = 0; i < count && !issuer; ++i) {
        X509* candidate = certs[i].x509;
        if (candidate && X509_cmp(candidate, current) != 0 && X509_check_issued(candidate, current) == X509_V_OK)
          issuer = candidate;
      }
      if (!issuer) break;
      X509Ptr copy(X509_dup(issuer));
      if (!copy) break;
      chain.push_back(std::move(copy));
      current = issuer;
    }
    ERR_clear_error();
    return chain;
  }

  // Gives the caller a key of its own, counted until its last reference is
  // freed. libp11 hands out its cached EVP_PKEY (freed only with its cache),
  // so the caller gets a fresh EVP_PKEY around the same RSA or EC key, whose
  // libp11 method does the signing on the token.
  PkeyPtr handOut(PKCS11_KEY* key) {
    int index = trackerIndex();
    if (index < 0) return nullptr;
    PkeyPtr cached(PKCS11_get_private_key(key));
    PkeyPtr own(EVP_PKEY_new());
    bool wrapped = false;
    if (cached && own) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      // libp11 builds legacy keys: these return the very object it uses.
      if (EVP_PKEY_get_base_id(cached.get()) == EVP_PKEY_RSA) {
        RSA* rsa = EVP_PKEY_get1_RSA(cached.get());
        wrapped = rsa && EVP_PKEY_set1_RSA(own.get(), rsa);
        RSA_free(rsa);
      } else if (EVP_PKEY_get_base_id(cached.get()) == EVP_PKEY_EC) {
        EC_KEY* ec = EVP_PKEY_get1_EC_KEY(cached.get());
        wrapped = ec && EVP_PKEY_set1_EC_KEY(own.get(), ec);
        EC_KEY_free(ec);
      }
#pragma GCC diagnostic pop
    }
    if (!wrapped) {
      ERR_clear_error();
      return nullptr;
    }
    tracker->holders.fetch_add(1);
    tracker->keysOut.fetch_add(1);
    if (!EVP_PKEY_set_ex_data(own.get(), index, tracker)) {
      tracker->keysOut.fetch_sub(1);
      releaseTracker(tracker);
      return nullptr;
    }
    return own;
  }
};

TokenProviders::TokenProviders() : impl_(std::make_unique<Impl>()) {}
TokenProviders::~TokenProviders() = default;

std::vector<TokenInfo> TokenProviders::tokens() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<TokenInfo> out;
  if (!impl_->refresh()) return out;
  impl_->forEachToken([&](PKCS11_SLOT* slot) {
    out.push_back({trimmed(slot->token->label), trimmed(slot->description)});
  });
  return out;
}

std::vector<TokenCertificate> TokenProviders::certificates() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<TokenCertificate> out;
  if (!impl_->refresh()) return out;
  impl_->forEachToken([&](PKCS11_SLOT* slot) {
    PKCS11_CERT* certs = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_certs(slot->token, &certs, &count) != 0) {
      ERR_clear_error();
      return;
    }
    for (unsigned int i = 0; i < count; ++i) {
      if (!certs[i].x509) continue;
      X509Ptr copy(X509_dup(certs[i].x509));
      if (!copy) continue;
      out.push_back({std::move(copy), trimmed(slot->token->label), trimmed(slot->description),
                     hexOf(certs[i].id, certs[i].id_len)});
    }
  });
  ERR_clear_error();
  return out;
}

ErrorCode TokenProviders::open(const std::string& token, X509* certificate, const std::string& pin,
                               Identity* identity) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  PKCS11_SLOT* slot = nullptr;
  ErrorCode result = impl_->loggedInToken(token, pin, false, &slot);
  if (result != kOk) return result;
  PKCS11_CERT* cert = impl_->findCertificate(slot, certificate);
  PKCS11_KEY* key = cert ? PKCS11_find_key(cert) : nullptr;
  if (!key) {
    ERR_clear_error();
    return kCertNotFound;
  }
  PkeyPtr pkey = impl_->handOut(key);
  if (!pkey) return kSignFailed;
  X509Ptr copy(X509_dup(cert->x509));
  if (!copy) return kSignFailed;
  identity->chain = impl_->chainOf(slot, cert->x509);
  identity->certificate = std::move(copy);
  identity->key = std::move(pkey);
  identity->provider = trimmed(slot->token->label);
  return kOk;
}

ErrorCode TokenProviders::remove(const std::string& token, X509* certificate, const std::string& pin) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  PKCS11_SLOT* slot = nullptr;
  ErrorCode result = impl_->loggedInToken(token, pin, true, &slot);
  if (result != kOk) return result;
  PKCS11_CERT* cert = impl_->findCertificate(slot, certificate);
  if (!cert) return kCertNotFound;
  std::string id(reinterpret_cast<const char*>(cert->id), cert->id_len);

  // The key pair first: a certificate left without its key is harmless, a key
  // left without its certificate could not be found again.
  if (!id.empty()) {
    for (int pass = 0; pass < 2; ++pass) {
      PKCS11_KEY* keys = nullptr;
      unsigned int count = 0;
      int listed = pass == 0 ? PKCS11_enumerate_keys(slot->token, &keys, &count)
                             : PKCS11_enumerate_public_keys(slot->token, &keys, &count);
      if (listed != 0) continue;
      for (unsigned int i = 0; i < count; ++i) {
        if (keys[i].id_len == id.size() && memcmp(keys[i].id, id.data(), id.size()) == 0) {
          if (PKCS11_remove_key(&keys[i]) != 0) {
            ERR_clear_error();
            return kFileError;
          }
          break;  // the list changed under us: one key of each kind per id
        }
      }
    }
  }
  cert = impl_->findCertificate(slot, certificate);
  if (cert && PKCS11_remove_certificate(cert) != 0) {
    ERR_clear_error();
    return kFileError;
  }
  ERR_clear_error();
  return kOk;
}

ErrorCode TokenProviders::generateRequestKey(const std::string& token, const std::string& algorithm, int bits,
                                             const std::string& pin, PkeyPtr* key, std::string* tokenLabel,
                                             std::string* idHex) {
  if (strcasecmp(algorithm.c_str(), "RSA") != 0) return kNotSupported;
  if (bits == 0) bits = 2048;
  if (bits < 1024 || bits > 16384) return kInvalidParameter;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  PKCS11_SLOT* slot = nullptr;
  ErrorCode result = impl_->loggedInToken(token, pin, true, &slot);
  if (result != kOk) return result;

  unsigned char id[kRequestKeyIdLength];
  if (RAND_bytes(id, sizeof id) != 1) return kSignFailed;
  std::string label = kRequestKeyLabel;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  int generated = PKCS11_generate_key(slot->token, EVP_PKEY_RSA, static_cast<unsigned int>(bits), label.data(), id,
                                      sizeof id);
#pragma GCC diagnostic pop
  if (generated != 0) {
    ERR_clear_error();
    return kNotSupported;
  }
  PKCS11_KEY* keys = nullptr;
  unsigned int count = 0;
  if (PKCS11_enumerate_keys(slot->token, &keys, &count) != 0) {
    ERR_clear_error();
    return kSignFailed;
  }
  for (unsigned int i = 0; i < count; ++i) {
    if (keys[i].id_len == sizeof id && memcmp(keys[i].id, id, sizeof id) == 0) {
      PkeyPtr pkey = impl_->handOut(&keys[i]);
      if (!pkey) return kSignFailed;
      *key = std::move(pkey);
      *tokenLabel = trimmed(slot->token->label);
      *idHex = hexOf(id, sizeof id);
      return kOk;
    }
  }
  return kSignFailed;
}

ErrorCode TokenProviders::acceptCertificate(X509* certificate, const std::string& token, const std::string& idHex) {
  std::vector<unsigned char> id;
  for (size_t i = 0; i + 1 < idHex.size(); i += 2) {
    unsigned int byte = 0;
    if (sscanf(idHex.c_str() + i, "%2x", &byte) != 1) return kNoPendingRequest;
    id.push_back(static_cast<unsigned char>(byte));
  }
  if (id.empty()) return kNoPendingRequest;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->refresh()) return kNoPendingRequest;
  PKCS11_SLOT* slot = impl_->findToken(token);
  if (!slot) return kNoPendingRequest;
  if (impl_->findCertificate(slot, certificate)) return kAlreadyExists;
  // Public key objects are listed without a login; the key pair must still be there.
  PKCS11_KEY* keys = nullptr;
  unsigned int count = 0;
  if (PKCS11_enumerate_public_keys(slot->token, &keys, &count) != 0) {
    ERR_clear_error();
    return kNoPendingRequest;
  }
  bool present = false;
  for (unsigned int i = 0; i < count && !present; ++i)
    present = keys[i].id_len == id.size() && memcmp(keys[i].id, id.data(), id.size()) == 0;
  if (!present) return kNoPendingRequest;
  std::string label = kRequestKeyLabel;
  if (PKCS11_store_certificate(slot->token, certificate, label.data(), id.data(), id.size(), nullptr) != 0) {
    ERR_clear_error();
    return kFileError;
  }
  return kOk;
}

namespace {

// The label of objects stored from a PKCS#12: the certificate's common name.
std::string objectLabel(X509* certificate) {
  X509_NAME* name = X509_get_subject_name(certificate);
  int index = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
  ASN1_STRING* value = index >= 0 ? X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)) : nullptr;
  unsigned char* utf8 = nullptr;
  int length = value ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
  std::string label = length > 0 ? std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(length)) : "";
  OPENSSL_free(utf8);
  ERR_clear_error();
  return label.empty() ? "KESTREL import" : label;
}

// Object id of a certificate and its key: SHA-1 of the public key, as most
// PKCS#11 tools choose it.
bool publicKeyId(X509* certificate, std::vector<unsigned char>* id) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!X509_pubkey_digest(certificate, EVP_sha1(), digest, &length) || length == 0) {
    ERR_clear_error();
    return false;
  }
  id->assign(digest, digest + length);
  return true;
}

}  // namespace

ErrorCode TokenProviders::storeIdentity(const std::string& token, EVP_PKEY* key, X509* certificate,
                                        const std::vector<X509*>& chain, const std::string& pin) {
  if (!key || !certificate) return kInvalidParameter;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  PKCS11_SLOT* slot = nullptr;
  ErrorCode result = impl_->loggedInToken(token, pin, true, &slot);
  if (result != kOk) return result;
  if (impl_->findCertificate(slot, certificate)) return kAlreadyExists;
  std::vector<unsigned char> id;
  if (!publicKeyId(certificate, &id)) return kBadFormat;
  std::string label = objectLabel(certificate);
  if (PKCS11_store_private_key(slot->token, key, label.data(), id.data(), id.size()) != 0) {
    ERR_clear_error();
    return kFileError;
  }
  if (PKCS11_store_certificate(slot->token, certificate, label.data(), id.data(), id.size(), nullptr) != 0) {
    ERR_clear_error();
    // A key without its certificate could never be found again: take it back.
    PKCS11_KEY* keys = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_keys(slot->token, &keys, &count) == 0) {
      for (unsigned int i = 0; i < count; ++i) {
        if (keys[i].id_len == id.size() && memcmp(keys[i].id, id.data(), id.size()) == 0) {
          PKCS11_remove_key(&keys[i]);
          break;
        }
      }
    }
    ERR_clear_error();
    return kFileError;
  }
  // The chain helps signatures carry it; a token that refuses it still has the identity.
  for (X509* member : chain) {
    std::vector<unsigned char> memberId;
    if (!member || impl_->findCertificate(slot, member) || !publicKeyId(member, &memberId)) continue;
    std::string memberLabel = objectLabel(member);
    PKCS11_store_certificate(slot->token, member, memberLabel.data(), memberId.data(), memberId.size(), nullptr);
  }
  ERR_clear_error();
  return kOk;
}

}  // namespace kestrel::providers
