/*
 * Picks the token that a multi-sign session names, excluding the software store, and opens every
 * signing identity on it with one PIN. multiSignToken chooses the token, and keepTokenIdentities
 * opens the identities and stores them in a KeptIdentities, which it clears first. lend later
 * gives out a second owner of the first matching key. keep holds on to the Providers that opened
 * the keys so that they outlive those keys.
 */
#include "KestrelComponent/MultiSign.h"

#include <openssl/x509.h>

#include "KestrelComponent/NameMatch.h"

namespace kestrel {
namespace {

// X509_up_ref adds the reference that copy.certificate takes over, so the copy and the caller's
// entry each own one and either can go first.
CertificateEntry copyEntry(const CertificateEntry& entry) {
  CertificateEntry copy;
  if (entry.certificate) {
    X509_up_ref(entry.certificate.get());
    copy.certificate.reset(entry.certificate.get());
  }
  copy.provider = entry.provider;
  copy.reader = entry.reader;
  copy.location = entry.location;
  return copy;
}

bool isStore(const std::string& name) { return equalsIgnoringCase(name, kSoftwareProviderName); }

}  // namespace

void KeptIdentities::keep(std::shared_ptr<Providers> providers, const CertificateEntry& entry, Identity identity) {
  // Only the first Providers is held. keepTokenIdentities clears before keeping, so in its use
  // every kept identity comes from that one Providers.
  if (!providers_) providers_ = std::move(providers);
  kept_.push_back({copyEntry(entry), std::move(identity)});
}

bool KeptIdentities::lend(const Selection& selection, Identity* identity) const {
  for (const Kept& kept : kept_) {
    // Entries with an empty key are skipped, and the first match in keep order wins.
    if (!kept.identity.key || !selectionMatches(kept.entry, selection)) continue;
    *identity = shareIdentity(kept.identity);
    return true;
  }
  return false;
}

void KeptIdentities::clear() {
  kept_.clear();
  providers_.reset();
}

Status multiSignToken(Providers& providers, const std::string& name, std::string* token) {
  if (isStore(name)) return kNotSupported;
  std::vector<std::string> names = providers.providerNames();
  // A name made only of spaces, tabs or line breaks, such as " \t", counts as blank and so matches
  // every non-store token.
  bool blankName = name.find_first_not_of(" \t\r\n") == std::string::npos;
  std::vector<std::string> found;
  for (const std::string& candidate : names) {
    if (isStore(candidate)) continue;
    if (blankName || equalsIgnoringCase(candidate, name)) found.push_back(candidate);
  }
  if (found.empty()) return kProviderNotFound;
  // Two tokens of the same name are one provider to pages; a blank name
  // with several tokens would pick one of them at random.
  if (blankName && found.size() > 1) return kInvalidParameter;
  *token = found.front();
  return {};
}

Status keepTokenIdentities(const std::shared_ptr<Providers>& providers, const std::string& token,
                           const std::string& pin, KeptIdentities* kept) {
  kept->clear();
  Selection selection;
  selection.provider = token;
  std::vector<CertificateEntry> entries = providers->find(selection);
  if (entries.empty()) return kCertNotFound;
  for (const CertificateEntry& entry : entries) {
    Identity identity;
    ErrorCode code = providers->openEntry(entry, pin, &identity);
    if (code == kCertNotFound) continue;  // a certificate without its key signs nothing
    if (code != kOk) {
      // Any failure other than a missing key drops the identities already kept, so a partial set
      // is never left to be lent.
      kept->clear();
      return code;
    }
    kept->keep(providers, entry, std::move(identity));
  }
  return kept->empty() ? Status(kCertNotFound) : Status();
}

}  // namespace kestrel
