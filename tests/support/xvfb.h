// An Xvfb of its own for a test that needs a display (dialogs, window
// raising): it picks a free display number itself. display() is empty when
// Xvfb is not there. Stopped with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace penwright_test {

class Xvfb {
 public:
  // screen: Xvfb's -screen 0 geometry, WIDTHxHEIGHTxDEPTH.
  explicit Xvfb(const std::string& screen = "800x600x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Sets DISPLAY for a scope (empty: unset) and puts the old value back.
class DisplaySetting {
 public:
  explicit DisplaySetting(const std::string& display);
  ~DisplaySetting();
  DisplaySetting(const DisplaySetting&) = delete;
  DisplaySetting& operator=(const DisplaySetting&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

}  // namespace penwright_test
