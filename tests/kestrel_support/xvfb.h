// An Xvfb of its own for a test that needs a display (dialogs): it picks a
// free display number itself. display() is empty when Xvfb is not there.
#pragma once

#include <sys/types.h>

#include <string>

namespace kestrel_test {

class Xvfb {
 public:
  Xvfb();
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

}  // namespace kestrel_test
