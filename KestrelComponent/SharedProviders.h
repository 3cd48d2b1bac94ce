// The providers of this loaded copy of the component: one Providers (so one
// PKCS#11 context) shared by every live object, made on first need and closed
// when the last object lets go of it, before the library can be unloaded.
#pragma once

#include <memory>

#include "KestrelComponent/Identity.h"

namespace kestrel {

std::shared_ptr<Providers> sharedProviders();

}  // namespace kestrel
