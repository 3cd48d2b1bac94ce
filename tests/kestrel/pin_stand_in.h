// A stand-in for the PIN dialog: answers with a PIN the test chose, or
// cancels, and counts how often it was asked.
#pragma once

#include <string>

#include "KestrelComponent/UserPin.h"
#include "component_fixture.h"

namespace kestrel_component_test {

class PinDialogTest : public ComponentTest {
 protected:
  PinDialogTest() {
    answer() = std::string();
    asked() = 0;
    kestrel::setPinSourceForTesting(&standIn);
  }
  ~PinDialogTest() override { kestrel::setPinSourceForTesting(nullptr); }

  // The PIN the dialog answers with; empty: the user cancels.
  static std::string& answer() {
    static std::string pin;
    return pin;
  }
  static int& asked() {
    static int count = 0;
    return count;
  }

 private:
  static kestrel::Status standIn(const kestrel::PinRequest&, kestrel::SecretText* pin) {
    ++asked();
    if (answer().empty()) return kestrel::kCancelled;
    pin->value() = answer();
    return {};
  }
};

}  // namespace kestrel_component_test
