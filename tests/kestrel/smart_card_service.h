// Whether a smart card service (pcscd) answers, and its readers. Apart from
// the tests that use it: pcsc-lite's header clashes with the interface types.
#pragma once

#include <string>
#include <vector>

namespace kestrel_component_test {

bool smartCardServiceAnswers(std::vector<std::string>* readers);

}  // namespace kestrel_component_test
