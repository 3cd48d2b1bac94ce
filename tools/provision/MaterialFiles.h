// The two written forms of sealed key material: the C++ source compiled into
// the service, and the key-material setting file (format in
// Penwright/KeyMaterial.h).
#pragma once

#include <string>

#include "tools/provision/KeySealing.h"

std::string materialSource(const SealedMaterial& material);
std::string materialSetting(const SealedMaterial& material);
