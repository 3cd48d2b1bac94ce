/*
 * Builds the About box text by replacing each placeholder of a language template with the
 * component name, the server and Monitor versions, the publisher, the year and, last, the
 * installed-components text. Every replacement goes through replaced, which keeps the text
 * unchanged when a replacement fails.
 */
#include "PenwrightMonitor/AboutText.h"

#include <optional>

#include "PenwrightMonitor/MonitorNames.h"
#include "PenwrightUtil/Text.h"

#ifndef PENWRIGHT_PUBLISHER
// Used for "=Publisher=" when the build does not define PENWRIGHT_PUBLISHER.
#define PENWRIGHT_PUBLISHER "ORBIXKESTREL"
#endif

namespace monitor {

namespace {

std::u16string replaced(const std::u16string& text, const char16_t* search, const std::u16string& by) {
  // When replaceAllWide gives no result, the text comes back unchanged, so a failed step never
  // empties the About text.
  return replaceAllWide(text.c_str(), search, by.c_str()).value_or(text);
}

}  // namespace

// The u"" prefix joined with the macro's literal turns the setting into a UTF-16 string literal.
const char16_t* publisherName() { return u"" PENWRIGHT_PUBLISHER; }

std::u16string fillAboutText(const std::u16string& textTemplate, const std::u16string& components) {
  std::u16string text = replaced(textTemplate, u"=PenwrightName=", utf8ToUtf16(kComponentName));
  text = replaced(text, u"=ServerVersion=", kServerVersion);
  text = replaced(text, u"=MonitorVersion=", kMonitorVersion);
  text = replaced(text, u"=Publisher=", publisherName());
  text = replaced(text, u"=ThisYear=", kThisYear);
  return replaced(text, u"=InstallerVersion=", components);
}

}  // namespace monitor
