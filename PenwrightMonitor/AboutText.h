// The About box's text: the template of the current language with its
// placeholders filled.
#pragma once

#include <string>

namespace monitor {

// The publisher named by "=Publisher=", a setting of the build.
const char16_t* publisherName();

// Fills "=PenwrightName=", "=ServerVersion=", "=MonitorVersion=",
// "=Publisher=" and "=ThisYear=", then "=InstallerVersion=" with the
// installed-components text (last, so a component's name cannot bring in a
// placeholder of its own).
std::u16string fillAboutText(const std::u16string& textTemplate, const std::u16string& components);

}  // namespace monitor
