// The argument rule of "-uninstalldetect": an argument runs up to the first
// piece that contains ".exe", so program paths with blanks stay whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PenwrightWorker/UninstallDetect.h"

namespace {

using Arguments = std::vector<std::string>;

struct Case {
  const char* text;
  Arguments arguments;
};

TEST(UninstallArgumentsTest, RebuildsProgramPathsFromBlankSeparatedPieces) {
  const Case cases[] = {
      {"/opt/a/uninst.exe /opt/a/Worker.exe", {"/opt/a/uninst.exe", "/opt/a/Worker.exe"}},
      {"/opt/My Apps/un inst.exe /opt/b.exe", {"/opt/My Apps/un inst.exe", "/opt/b.exe"}},
      // Runs of blanks are one separator; the rebuilt path has single blanks.
      {"  a  b.exe   c.exe ", {"a b.exe", "c.exe"}},
      {"one.exe", {"one.exe"}},
      {"", {}},
      // ".exe" anywhere in a piece ends the argument.
      {"a.exe.bak b.exe", {"a.exe.bak", "b.exe"}},
      // Text after the last program is not dropped: it counts as an argument.
      {"a.exe b.exe trailing", {"a.exe", "b.exe", "trailing"}},
      {"a.exe no program", {"a.exe", "no program"}},
  };
  for (const Case& c : cases) EXPECT_EQ(worker::uninstallArguments(c.text), c.arguments) << '"' << c.text << '"';
}

}  // namespace
