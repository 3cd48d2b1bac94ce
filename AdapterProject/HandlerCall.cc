// The parts of the common handler that are the same for every function.
#include "AdapterProject/HandlerCall.h"

#include <cstring>

#include "PenwrightUtil/Text.h"

namespace adapter::detail {

BSTR TextArgument::newString(std::string_view utf8) {
  std::u16string wide = utf8ToUtf16(utf8);
  BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  explicit_bzero(wide.data(), wide.size() * sizeof(char16_t));
  return text;
}

std::string qualifiedHandlerName(std::string_view full) {
  size_t nameAt = full.find("ComponentAPI_");
  size_t end = full.find('(', nameAt);
  // The return type ends at the first blank ("char* " here, "char *" elsewhere).
  size_t begin = full.find(' ');
  if (nameAt == std::string_view::npos || end == std::string_view::npos || begin == std::string_view::npos ||
      begin > nameAt) {
    return std::string(full);
  }
  begin = full.find_first_not_of(" *", begin);
  return std::string(full.substr(begin, end - begin));
}

void logComponentFailure(const HandlerSite& site) {
  logWarning("Catch component exception", "");
  std::string where = "Safe in " + qualifiedHandlerName(site.where.function_name()) + " at " +
                      std::to_string(site.where.line()) + " lines in " + site.where.file_name();
  logError("[Safe Line] ", where.c_str());
}

}  // namespace adapter::detail
