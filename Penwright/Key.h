// The TLS certificate and private key of the service's listeners.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "PenwrightUtil/SecureText.h"

// The certificate (chain) from data.dat at path, its lines joined without line
// ends; nullopt when the file cannot be read or is empty.
std::optional<std::string> readCertificate(const std::string& path);

// Assembles the PEM private key in memory from the key material (the built-in
// material unless a key-material setting names other material). Absent on failure.
//
// The setting is the file "PenwrightKeyMaterial" in the service's data folder
// (next to data.dat); it is read only when it passes the settings-file rule
// (owned by the user or root, not writable by group or others), and only when
// both of its enciphered keys unseal to a PEM private key; otherwise the
// built-in material is used (with a Warning line naming the file).
// Its format is described in Penwright/KeyMaterial.h.
SecureText getKey();

// Wipes and releases the key text.
void releaseKey(SecureText& key);

// The two enciphered private keys of the key material. getKey takes the legacy
// slot when the system is not recognised (getOsFlags gives 0) or is Windows XP,
// otherwise the current slot. Both unseal to the key of the installed certificate.
enum class KeySlot { Legacy, Current };
KeySlot keySlotForOsFlags(uint32_t flags);

// getKey with the slot given instead of chosen by getOsFlags.
SecureText getKeyFromSlot(KeySlot slot);
