// Identities a page opened once for several signatures (MultiSignInit for one
// identity, CAPIMultiSignInit for every identity of a token) and that the
// object lends to its later signing calls that give no PIN.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"

namespace kestrel {

class KeptIdentities {
 public:
  KeptIdentities() = default;
  ~KeptIdentities() { clear(); }
  KeptIdentities(const KeptIdentities&) = delete;
  KeptIdentities& operator=(const KeptIdentities&) = delete;

  // Keeps identity, opened for entry (its provider and reader decide which
  // selections it satisfies). providers opened it: a token key is only valid
  // while they live, so they are held until the key is released.
  void keep(std::shared_ptr<Providers> providers, const CertificateEntry& entry, Identity identity);
  // A second owner of the first kept identity that satisfies selection;
  // false when none does.
  bool lend(const Selection& selection, Identity* identity) const;
  // Releases the keys (a token with none of its keys out any more is logged
  // out at the providers' next look), then the providers.
  void clear();
  bool empty() const { return kept_.empty(); }

 private:
  struct Kept {
    CertificateEntry entry;
    Identity identity;
  };
  std::shared_ptr<Providers> providers_;  // declared first: released after the keys
  std::vector<Kept> kept_;
};

// The token strProvider of CAPIMultiSignInit names: the token of that name,
// or when name is blank the one token present. kProviderNotFound;
// kInvalidParameter for a blank name with several tokens; kNotSupported for
// the software store (no single PIN).
Status multiSignToken(Providers& providers, const std::string& name, std::string* token);

// Opens every signing identity of token with pin into kept. The first login
// failure ends it with nothing kept; kCertNotFound when the token holds none.
Status keepTokenIdentities(const std::shared_ptr<Providers>& providers, const std::string& token,
                           const std::string& pin, KeptIdentities* kept);

}  // namespace kestrel
