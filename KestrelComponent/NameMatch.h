// Text comparison of names beyond what Identity.h declares: equality ignoring
// letter case, with the same Unicode case folding as containsIgnoringCase.
#pragma once

#include <string>

namespace kestrel {

// Both UTF-8 texts are equal once case-folded (provider names, token labels).
bool equalsIgnoringCase(const std::string& a, const std::string& b);

}  // namespace kestrel
