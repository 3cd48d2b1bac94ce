// The providers facade: the software store and every token behind one
// interface, with the selection and ordering rules of Identity.h.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KestrelComponent/CardReaders.h"
#include "KestrelComponent/Identity.h"
#include "KestrelComponent/NameMatch.h"
#include "KestrelComponent/RegisteredCertificates.h"
#include "KestrelComponent/SoftwareStore.h"
#include "KestrelComponent/TokenProviders.h"

namespace kestrel {
namespace {

// Compares ignoring case, so any spelling of the software provider's name in a selection or
// provider argument routes to the software store and never to a token with such a label.
bool isStoreName(const std::string& provider) { return equalsIgnoringCase(provider, kSoftwareProviderName); }

// A reader in the selection means a card: the store has none.
bool wantsStore(const Selection& selection) {
  // An empty selection wants both the store and the tokens. A selection with reader "X" and no
  // provider skips the store, because store entries carry no reader and could never pass the
  // reader filter.
  return selection.reader.empty() && selection.readers.empty() &&
         (selection.provider.empty() || isStoreName(selection.provider));
}

// Any provider other than the store name searches the tokens, even a label no token has. matches
// then drops every entry, and nothingFound tells that case apart.
bool wantsTokens(const Selection& selection) { return selection.provider.empty() || !isStoreName(selection.provider); }

// Only the low 16 bits of the wanted mask count, and every one of them must be present. Example:
// wanted 0xC0 (digitalSignature plus nonRepudiation in OpenSSL's KU_ bits) against a usage of 0x80
// gives 0x80 & 0xC0 = 0x80, which is not 0xC0, so the certificate fails. Zero means no constraint.
bool keyUsageFits(X509* certificate, int32_t wanted) {
  if (wanted == 0) return true;
  uint32_t usage = X509_get_key_usage(certificate);  // all bits when the extension is absent
  uint32_t bits = static_cast<uint32_t>(wanted) & 0xFFFFu;
  return (usage & bits) == bits;
}

// Every non-empty field of the selection is one more condition, and all of them must hold. The
// provider must be equal ignoring case. The reader, each name in readers (any one is enough), the
// subject and the issuer only need to be contained, ignoring case, in the entry's reader or in the
// certificate's name text.
bool matches(const CertificateEntry& entry, const Selection& selection) {
  X509* certificate = entry.certificate.get();
  if (!selection.provider.empty() && !equalsIgnoringCase(entry.provider, selection.provider)) return false;
  if (!selection.reader.empty() && !containsIgnoringCase(entry.reader, selection.reader)) return false;
  if (!selection.readers.empty() &&
      std::none_of(selection.readers.begin(), selection.readers.end(),
                   [&](const std::string& reader) { return containsIgnoringCase(entry.reader, reader); }))
    return false;
  if (!keyUsageFits(certificate, selection.keyUsage)) return false;
  if (!selection.subject.empty() &&
      !containsIgnoringCase(nameText(X509_get_subject_name(certificate)), selection.subject))
    return false;
  if (!selection.issuer.empty() &&
      !containsIgnoringCase(nameText(X509_get_issuer_name(certificate)), selection.issuer))
    return false;
  return true;
}

// X509_cmp_current_time gives a negative value for a time at or before now, a positive one for a
// later time, and 0 when the time cannot be read. So a certificate counts as valid only from
// notBefore up to notAfter, and any unreadable time makes it invalid.
bool validNow(X509* certificate) {
  return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
         X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

// Valid ones first, then the latest notBefore; otherwise the providers' order.
void sortBest(std::vector<CertificateEntry>* entries) {
  // stable_sort keeps the order find appended entries in for ties: store, then token, then
  // registered copies. Example: an expired store certificate and a valid token certificate end
  // with the token one first. Of two valid ones, the one with the later notBefore comes first.
  // ASN1_TIME_compare returns -2 on an error, which is not greater than 0, so the order is left
  // unchanged.
  std::stable_sort(entries->begin(), entries->end(), [](const CertificateEntry& a, const CertificateEntry& b) {
    bool validA = validNow(a.certificate.get()), validB = validNow(b.certificate.get());
    if (validA != validB) return validA;
    return ASN1_TIME_compare(X509_get0_notBefore(a.certificate.get()), X509_get0_notBefore(b.certificate.get())) > 0;
  });
}

// EXFLAG_CA comes from the extension flags OpenSSL computes for the certificate, basicConstraints
// in particular. It is used to keep issuer certificates out of token results and out of
// registrations.
bool isCaCertificate(X509* certificate) { return (X509_get_extension_flags(certificate) & EXFLAG_CA) != 0; }

// Registered copies get the location "registered:<hash>". openEntry and remove recognise them by
// this prefix, because their provider is a token label just like a live token certificate.
constexpr const char* kRegisteredPrefix = "registered:";

// rfind anchored at position 0 is a starts-with test.
bool isRegistered(const CertificateEntry& entry) { return entry.location.rfind(kRegisteredPrefix, 0) == 0; }

}  // namespace

// Holds the three backends that the facade methods dispatch to.
struct Providers::Impl {
  providers::SoftwareStore store;
  providers::TokenProviders tokens;  // loads nothing until a token is needed
  providers::RegisteredCertificates registered;

  // Queries the current tokens on every call, so a card pulled a moment ago no longer counts.
  bool tokenExists(const std::string& name) {
    std::vector<providers::TokenInfo> present = tokens.tokens();
    return std::any_of(present.begin(), present.end(),
                       [&](const providers::TokenInfo& token) { return equalsIgnoringCase(token.label, name); });
  }

  // kProviderNotFound when the selection names a provider that does not
  // exist, else kCertNotFound.
  ErrorCode nothingFound(const Selection& selection) {
    // The store name never counts as missing. A token label that is not present right now gives
    // kProviderNotFound even when registered copies exist for it.
    if (!selection.provider.empty() && !isStoreName(selection.provider) && !tokenExists(selection.provider))
      return kProviderNotFound;
    return kCertNotFound;
  }
};

Providers::Providers() : impl_(std::make_unique<Impl>()) {}
Providers::~Providers() = default;

// The store name always comes first, followed by the labels of the tokens present now.
std::vector<std::string> Providers::providerNames() {
  std::vector<std::string> names{kSoftwareProviderName};
  for (const providers::TokenInfo& token : impl_->tokens.tokens()) names.push_back(token.label);
  return names;
}

// listCardReaders always gets a slot for its error, so callers may pass null when they do not
// care.
std::vector<std::string> Providers::readerNames(ErrorCode* error) {
  ErrorCode ignored = kOk;
  return providers::listCardReaders(error ? error : &ignored);
}

// Collects candidates from the store, from the present tokens and from registered copies, keeps
// the ones the selection accepts, and returns them best first. open and remove both build on it.
std::vector<CertificateEntry> Providers::find(const Selection& selection) {
  std::vector<CertificateEntry> entries;
  if (wantsStore(selection)) {
    for (providers::StoredIdentity& stored : impl_->store.identities()) {
      // Store entries take over the certificate from the temporary list. The reader stays empty
      // and the location is the identity file path that the store's open and remove accept back.
      CertificateEntry entry{std::move(stored.certificate), kSoftwareProviderName, std::string(), stored.path};
      if (matches(entry, selection)) entries.push_back(std::move(entry));
    }
  }
  if (wantsTokens(selection)) {
    std::vector<providers::TokenCertificate> present = impl_->tokens.certificates();
    for (providers::TokenCertificate& found : present) {
      // Issuer certificates stored on a card are not signing identities.
      if (isCaCertificate(found.certificate.get())) continue;
      // The token certificate is duplicated rather than moved, because present is still needed
      // below to check registered copies against it.
      X509Ptr copy(X509_dup(found.certificate.get()));
      if (!copy) continue;
      CertificateEntry entry{std::move(copy), found.token, found.reader, found.idHex};
      if (matches(entry, selection)) entries.push_back(std::move(entry));
    }
    // Registered copies stand in for certificates whose token is away.
    for (providers::RegisteredCertificate& copy : impl_->registered.list()) {
      // A copy is compared with every certificate present on a token, including issuer
      // certificates and ones the selection rejected. Any match hides the copy, so the live
      // certificate wins.
      bool onToken = std::any_of(present.begin(), present.end(), [&](const providers::TokenCertificate& found) {
        return X509_cmp(found.certificate.get(), copy.certificate.get()) == 0;
      });
      if (onToken) continue;
      CertificateEntry entry{std::move(copy.certificate), copy.token, std::string(), kRegisteredPrefix + copy.hash};
      if (matches(entry, selection)) entries.push_back(std::move(entry));
    }
  }
  // Drops errors that parsing, duplicating and comparing left on OpenSSL's thread error queue, so
  // they do not show up in later calls.
  ERR_clear_error();
  sortBest(&entries);
  return entries;
}

// Opens only the best entry after sorting. Example: an expired store identity and a valid token
// identity lead to the token's one.
ErrorCode Providers::open(const Selection& selection, const std::string& pin, Identity* identity) {
  if (!identity) return kInvalidParameter;
  std::vector<CertificateEntry> entries = find(selection);
  if (entries.empty()) return impl_->nothingFound(selection);
  return openEntry(entries.front(), pin, identity);
}

// The store is chosen by exact equality with kSoftwareProviderName and an empty reader, which is
// what find puts in store entries. A registered copy has no key behind it, so it cannot be opened.
// Any other entry is opened on its token, found by its certificate.
ErrorCode Providers::openEntry(const CertificateEntry& entry, const std::string& pin, Identity* identity) {
  if (!identity || !entry.certificate) return kInvalidParameter;
  if (entry.reader.empty() && entry.provider == kSoftwareProviderName)
    return impl_->store.open(entry.location, pin, identity);
  if (isRegistered(entry)) return kProviderNotFound;  // its token is away
  return impl_->tokens.open(entry.provider, entry.certificate.get(), pin, identity);
}

ErrorCode Providers::importPkcs12(const std::string& der, const std::string& password) {
  return impl_->store.importPkcs12(der, password);
}

// Removes every matching entry, not just the best one, and goes on after a failure. The result is
// the first failure, or kOk. Example: kOk, kWrongPin, kFileError returns kWrongPin.
ErrorCode Providers::remove(const Selection& selection, const std::string& pin) {
  std::vector<CertificateEntry> entries = find(selection);
  if (entries.empty()) return impl_->nothingFound(selection);
  ErrorCode first = kOk;
  for (CertificateEntry& entry : entries) {
    ErrorCode result = kOk;
    if (isRegistered(entry)) {
      // The registered backend wants the bare hash, so the prefix is cut off.
      result = impl_->registered.remove(entry.location.substr(std::string(kRegisteredPrefix).size()));
    } else if (entry.reader.empty() && entry.provider == kSoftwareProviderName) {
      result = impl_->store.remove(entry.location);
    } else {
      result = impl_->tokens.remove(entry.provider, entry.certificate.get(), pin);
      if (result == kOk) impl_->registered.removeCertificate(entry.certificate.get());
    }
    if (first == kOk) first = result;
  }
  return first;
}

// An empty provider or the store name makes a software key. Any other value makes a key on the
// named token, and that key is handed to the caller only after the store has recorded the token
// and key id under the key's public key hash.
ErrorCode Providers::generateRequestKey(const std::string& provider, const std::string& algorithm, int bits,
                                        PkeyPtr* key, const std::string& pin) {
  if (!key) return kInvalidParameter;
  if (provider.empty() || isStoreName(provider)) return impl_->store.generateRequestKey(algorithm, bits, key);
  PkeyPtr generated;
  std::string token, idHex;
  ErrorCode result = impl_->tokens.generateRequestKey(provider, algorithm, bits, pin, &generated, &token, &idHex);
  if (result != kOk) return result;
  // The note in the store is what the issued certificate finds the key by.
  result = impl_->store.noteTokenRequest(generated.get(), token, idHex);
  if (result != kOk) return result;
  *key = std::move(generated);
  return kOk;
}

// The store is tried first. Any result other than kNoPendingRequest, whether success or a real
// error, ends the call. After that the certificate's public key is looked up in the store's token
// notes, and the certificate is written to the token that the note names.
ErrorCode Providers::acceptCertificate(X509* certificate, const std::vector<X509*>& chain, bool deleteRequest,
                                       bool writeToToken) {
  if (!certificate) return kInvalidParameter;
  ErrorCode result = impl_->store.acceptCertificate(certificate, chain, deleteRequest);
  if (result != kNoPendingRequest) return result;
  // get0 returns a key still owned by the certificate; it is not freed here.
  EVP_PKEY* publicKey = X509_get0_pubkey(certificate);
  std::string token, idHex;
  if (!publicKey || !impl_->store.findTokenRequest(publicKey, &token, &idHex)) {
    ERR_clear_error();
    // Accepted before, with its note dropped: say so rather than "no request".
    for (providers::TokenCertificate& found : impl_->tokens.certificates())
      if (X509_cmp(found.certificate.get(), certificate) == 0) return kAlreadyExists;
    return kNoPendingRequest;
  }
  // A key generated on a token has nowhere else to meet its certificate than
  // the token itself, so the certificate goes there whatever writeToToken says.
  (void)writeToToken;
  result = impl_->tokens.acceptCertificate(certificate, token, idHex);
  // The note is dropped only when the token accepted the certificate and the caller asked for the
  // request to be deleted.
  if (result == kOk && deleteRequest) impl_->store.dropTokenRequest(publicKey);
  return result;
}

// Lets code outside this facade apply the same filter, and turns down an entry that has no
// certificate instead of passing null to OpenSSL.
bool selectionMatches(const CertificateEntry& entry, const Selection& selection) {
  return entry.certificate && matches(entry, selection);
}

// The chain is passed as pointers borrowed from identity, which keeps ownership throughout the
// call. The store name is not a token, so it gives kProviderNotFound.
ErrorCode Providers::storeOnToken(const std::string& token, const Identity& identity, const std::string& pin) {
  if (!identity.certificate || !identity.key) return kInvalidParameter;
  if (token.empty() || isStoreName(token)) return kProviderNotFound;
  std::vector<X509*> chain;
  for (const X509Ptr& member : identity.chain) chain.push_back(member.get());
  return impl_->tokens.storeIdentity(token, identity.key.get(), identity.certificate.get(), chain, pin);
}

// Collects the token's non-CA certificates, matching its label ignoring case, and registers them
// under the label as the token spells it. Example: "card" finds token "Card", and the copies are
// stored with "Card". With no certificate found, kCertNotFound leaves the existing registrations
// as they are.
ErrorCode Providers::registerToken(const std::string& token) {
  if (token.empty() || isStoreName(token) || !impl_->tokenExists(token)) return kProviderNotFound;
  std::vector<providers::TokenCertificate> present = impl_->tokens.certificates();
  std::vector<X509*> certificates;
  std::string label;  // the token's own spelling of its name
  for (providers::TokenCertificate& found : present) {
    if (!equalsIgnoringCase(found.token, token) || isCaCertificate(found.certificate.get())) continue;
    certificates.push_back(found.certificate.get());
    label = found.token;
  }
  if (certificates.empty()) return kCertNotFound;
  return impl_->registered.replace(label, certificates);
}

ErrorCode Providers::unregisterToken(const std::string& token) { return impl_->registered.removeToken(token); }

}  // namespace kestrel

namespace kestrel {

// Each certificate, chain member and key gets one more reference through up_ref, so the new
// Identity points at the same OpenSSL objects and releases its own references. Nothing is copied
// except the provider string.
Identity shareIdentity(const Identity& identity) {
  Identity shared;
  if (identity.certificate) {
    X509_up_ref(identity.certificate.get());
    shared.certificate.reset(identity.certificate.get());
  }
  for (const X509Ptr& member : identity.chain) {
    X509_up_ref(member.get());
    shared.chain.emplace_back(member.get());
  }
  if (identity.key) {
    EVP_PKEY_up_ref(identity.key.get());
    shared.key.reset(identity.key.get());
  }
  shared.provider = identity.provider;
  return shared;
}

}  // namespace kestrel
