// Seals the server's private key into the key material the service unseals at
// start: a random table and seed (from which the key routine derives the AES
// key) and a random IV.
#pragma once

#include <cstdint>
#include <vector>

#include "Penwright/KeyMaterial.h"
#include "PenwrightUtil/SecureText.h"

using SealedMaterial = key_material::SealedMaterial;

// Fills material with fresh random values and the two PEM keys enciphered
// (AES-256-CBC, PKCS#7, "PenwrightAESCBC" in front, NUL behind). Every sealed
// key is unsealed again with the service's own routine and compared, so a build
// never carries material the service cannot open. Throws std::runtime_error.
void sealKeys(const SecureText& legacyPem, const SecureText& currentPem, SealedMaterial& material);
