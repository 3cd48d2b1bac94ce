// The log facility end to end in a sandbox: the ini search, levels, file names,
// rotation, the line layout, the wrappers and switching off and on again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "PenwrightUtil/Log.h"
#include "log_sandbox.h"

namespace {

using logtest::iniText;
using logtest::kIniName;
using logtest::kStampPattern;
using logtest::LogSandbox;
using logtest::readLines;
using logtest::writeText;

// Puts a backslash before each regex metacharacter ($& in the replacement is the whole match), so
// a tag such as [WARN ] or a path with dots matches literally.
std::string escapeRegex(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// Own process number as written in lines.
std::string processNumber() {
  // Formats the pid as log lines show it: modulo 100000, zero-padded to five digits; pid 1234567
  // gives 34567 and pid 42 gives 00042.
  char text[16];
  std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(::getpid()) % 100000u);
  return text;
}

// A whole line: stamp, tag, this process's number, any thread number, message.
std::regex linePattern(const std::string& tag, const std::string& message) {
  // Anchored at both ends so any extra text fails; an empty tag, as for level 0, leaves two blanks
  // between the stamp and the process number.
  return std::regex(std::string("^") + kStampPattern + " " + escapeRegex(tag) + " \\[" + processNumber() +
                    "-\\d{5}\\] " + escapeRegex(message) + "$");
}

class LogFacility : public LogSandbox {
 protected:
  // Settings in the machine settings folder, logging to logs/<name>.
  void configure(const std::string& name, const std::string& level, const std::string& maxSize = "") {
    // Writes the machine settings ini with a Log File under logs() and the given level and maximum
    // size.
    writeText(etcIni(), iniText(logs() + "/" + name, level, maxSize));
  }
  // Expected file name: stem, underscore, the sandbox date, then _index only when index is above
  // zero, then the extension; dated("trace", ".log", 1) gives logs()/trace_<date>_1.log.
  std::string dated(const std::string& stem, const std::string& extension, int index = 0) const {
    return logs() + "/" + stem + "_" + date_ + (index > 0 ? "_" + std::to_string(index) : "") + extension;
  }
};

// At level 3 the Normal and Error wrappers write nothing; the only line is the one naming the ini
// that was used.
TEST_F(LogFacility, Level3WritesOnlyTheEnableLineTaggedWarn) {
  configure("svc.txt", "3");
  EXPECT_TRUE(setLog("ORBIXKESTRELPenwright"));
  EXPECT_TRUE(logIsOn());
  logNormal("Hello ", "world");
  logErrorNumber("Code: ", 5);
  skipIfDateChanged();
  auto lines = readLines(dated("svc", ".txt"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], linePattern("[WARN ]", "Log Enable '" + etcIni() + "'"))) << lines[0];
}

TEST_F(LogFacility, EnableLineTagFollowsTheConfiguredLevel) {
  // Each level with the tag its enable line must carry; 9 is tagged as 5, and 0 has no tag.
  const std::pair<const char*, const char*> cases[] = {
      {"0", ""}, {"1", "[FATAL]"}, {"2", "[ERROR]"}, {"4", "[INFO ]"}, {"5", "[DEBUG]"}, {"9", "[DEBUG]"},
  };
  // Each level uses its own file so lines do not mix, and logOff after each lets the next setLog
  // read the rewritten ini.
  for (const auto& [level, tag] : cases) {
    SCOPED_TRACE(level);
    std::string name = std::string("level") + level + ".log";
    configure(name, level);
    ASSERT_TRUE(setLog("P"));
    logOff();
    skipIfDateChanged();
    auto lines = readLines(dated(std::string("level") + level, ".log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines[0], linePattern(tag, "Log Enable '" + etcIni() + "'"))) << lines[0];
    // Wrapper lines ("Log state: ...") appear from level 5 on only.
    bool wrappers = std::string(level) == "5" || std::string(level) == "9";
    // More than one line means the Log state line was written.
    EXPECT_EQ(lines.size() > 1, wrappers);
  }
}

TEST_F(LogFacility, Level5WritesTheStartLinesToTheDateNamedFile) {
  configure("svc.txt", "5");
  ASSERT_TRUE(setLog("ORBIXKESTRELPenwright"));
  skipIfDateChanged();
  // The date goes in before the extension: svc.txt becomes svc_<date>.txt, and it is the only
  // file.
  EXPECT_EQ(logtest::fileNames(logs()), std::vector<std::string>{"svc_" + date_ + ".txt"});
  auto lines = readLines(dated("svc", ".txt"));
  // Three start lines: the enable line, the compile-time line and the state line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], linePattern("[DEBUG]", "Log Enable '" + etcIni() + "'"))) << lines[0];
  // The build stamp is a three-letter month, a day padded with a blank to two places, a four-digit
  // year and an hh:mm:ss time.
  std::regex compiled(std::string("^") + kStampPattern +
                      R"( \[DEBUG\] \[\d{5}-\d{5}\] Tool \d+ setLog Compile Time : [A-Z][a-z]{2} [ \d]\d \d{4} \d{2}:\d{2}:\d{2}$)");
  EXPECT_TRUE(std::regex_match(lines[1], compiled)) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], linePattern("[DEBUG]", "[ORBIXKESTRELPenwright][Normal] Log state: Enable")))
      << lines[2];
}

TEST_F(LogFacility, FileWithoutExtensionGetsTheDateAtTheEnd) {
  configure("trace", "5");
  ASSERT_TRUE(setLog("P"));
  skipIfDateChanged();
  // With no extension the date goes at the end: trace becomes trace_<date>.
  EXPECT_EQ(logtest::fileNames(logs()), std::vector<std::string>{"trace_" + date_});
}

// A wrapper call paired with the text its line must end with.
struct WrapperCase {
  std::function<void()> write;
  std::string message;
};

TEST_F(LogFacility, WrappersWriteOneLineEachInTheFixedShape) {
  configure("svc.log", "5");
  ASSERT_TRUE(setLog("Svc"));
  // logNormalWide takes UTF-16 and the line holds UTF-8: the u-umlaut becomes C3 BC and the last
  // character E4 B8 AD. The literal is split after \xBC because b and e are hex digits and would
  // join the escape. A null text reads as empty, so logNullParameter(nullptr, nullptr, 1) leaves
  // two double blanks.
  const std::vector<WrapperCase> cases = {
      {[] { logNormal("Hello ", "world"); }, "[Svc][Normal] Hello world"},
      {[] { logNormalNumber("Port: ", 56485); }, "[Svc][Normal] Port: 56485"},
      {[] { logNormalWide("Path: ", u"/tmp/\u00fcber \u4e2d"); }, "[Svc][Normal] Path: /tmp/\xC3\xBC" "ber \xE4\xB8\xAD"},
      {[] { logError("Failed: ", "x"); }, "[Svc][Error] Failed: x"},
      {[] { logErrorNumber("Code: ", -61011); }, "[Svc][Error] Code: -61011"},
      {[] { logWarning("Careful ", "y"); }, "[Svc][Warning] Careful y"},
      {[] { logWarningNumber("Count: ", 0); }, "[Svc][Warning] Count: 0"},
      {[] { logNullParameter("inputPath", "Json", 42); }, "[Svc][Warning] Parameter inputPath is null at Json 42"},
      {[] { logToolMemoryFail(77); }, "[Svc][Error] Memory allocation fail at file: Tool:77"},
      // Null texts count as empty.
      {[] { logNormal(nullptr, nullptr); }, "[Svc][Normal] "},
      {[] { logError(nullptr, "arg"); }, "[Svc][Error] arg"},
      {[] { logWarning("msg", nullptr); }, "[Svc][Warning] msg"},
      {[] { logNormalWide(nullptr, nullptr); }, "[Svc][Normal] "},
      {[] { logWarningNumber(nullptr, 3); }, "[Svc][Warning] 3"},
      {[] { logNullParameter(nullptr, nullptr, 1); }, "[Svc][Warning] Parameter  is null at  1"},
  };
  std::string file = dated("svc", ".log");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].message);
    // Counting lines before and after shows each wrapper adds exactly one line; only that last
    // line is matched.
    size_t before = readLines(file).size();
    cases[i].write();
    skipIfDateChanged();
    auto lines = readLines(file);
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_TRUE(std::regex_match(lines.back(), linePattern("[DEBUG]", cases[i].message))) << lines.back();
  }
}

TEST_F(LogFacility, MemoryFailureWritesTheErrorPair) {
  configure("svc.log", "5");
  ASSERT_TRUE(setLog("Svc"));
  // Writes two Error lines, one with the file text and one with the line number, which end the
  // file in that order.
  logMemoryFail("AES", 120);
  skipIfDateChanged();
  auto lines = readLines(dated("svc", ".log"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], linePattern("[DEBUG]", "[Svc][Error] Memory allocate fail at file: AES")));
  EXPECT_TRUE(std::regex_match(lines.back(), linePattern("[DEBUG]", "[Svc][Error] Memory allocate fail at line: 120")));
}

TEST_F(LogFacility, PrefixIsCutTo63Characters) {
  configure("svc.log", "5");
  // A 70-character prefix must appear cut to its first 63 characters.
  ASSERT_TRUE(setLog(std::string(70, 'P').c_str()));
  logNormal("m", "");
  skipIfDateChanged();
  auto lines = readLines(dated("svc", ".log"));
  EXPECT_TRUE(std::regex_match(lines.back(), linePattern("[DEBUG]", "[" + std::string(63, 'P') + "][Normal] m")));
}

TEST_F(LogFacility, LongMessagesAreWrittenWhole) {
  configure("svc.log", "5");
  ASSERT_TRUE(setLog("Svc"));
  // 5000 letters, matched in full on the last line, so a long message is not cut.
  std::string argument(5000, 'z');
  logNormal("Long: ", argument.c_str());
  skipIfDateChanged();
  auto lines = readLines(dated("svc", ".log"));
  EXPECT_TRUE(std::regex_match(lines.back(), linePattern("[DEBUG]", "[Svc][Normal] Long: " + argument)));
}

TEST_F(LogFacility, QuotedLogFileWithASpace) {
  // The quotes are removed and the blank in "my logs" kept, so the dated file lands in that
  // folder.
  writeText(etcIni(), "[ORBIXKESTRELPenwright]\nLog File=\"" + root() + "/my logs/svc.log\"\nLog Level=5\n");
  std::filesystem::create_directories(root() + "/my logs");
  ASSERT_TRUE(setLog("P"));
  skipIfDateChanged();
  EXPECT_EQ(logtest::fileNames(root() + "/my logs"), std::vector<std::string>{"svc_" + date_ + ".log"});
}

TEST_F(LogFacility, RelativeLogFileIsKeptAsGiven) {
  std::string previous = std::filesystem::current_path();
  // The relative rel/svc.log ends up under root()/rel, the working folder while logging is on.
  std::filesystem::current_path(root());
  writeText(etcIni(), iniText("rel/svc.log", "5"));
  std::filesystem::create_directories(root() + "/rel");
  bool on = setLog("P");
  logOff();
  // The folder is restored before the ASSERT so a failing check does not leave the process in
  // root() for later tests.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(on);
  skipIfDateChanged();
  EXPECT_EQ(logtest::fileNames(root() + "/rel"), std::vector<std::string>{"svc_" + date_ + ".log"});
}

TEST_F(LogFacility, MissingOrEmptyLogFileMeansQXLogInTheUserTempFolder) {
  // No Log File line and an empty one both fall back to QXLog_<date>.log under root()/run; the
  // file is removed so the next round reads only its own lines.
  for (const char* logFileLine : {"", "Log File=\n"}) {
    SCOPED_TRACE(logFileLine);
    writeText(etcIni(), std::string("[ORBIXKESTRELPenwright]\n") + logFileLine + "Log Level=5\n");
    ASSERT_TRUE(setLog("P"));
    logOff();
    skipIfDateChanged();
    std::string file = root() + "/run/QXLog_" + date_ + ".log";
    auto lines = readLines(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines[0], linePattern("[DEBUG]", "Log Enable '" + etcIni() + "'")));
    std::filesystem::remove(file);
  }
}

TEST_F(LogFacility, RotationMovesPastAFileLargerThanMaxSize) {
  configure("trace.log", "5", "1000");
  // A file already over the 1000-byte limit is left as it is; all four lines of this run go to
  // index 1.
  writeText(dated("trace", ".log"), std::string(1001, 'x'));
  ASSERT_TRUE(setLog("P"));
  logNormal("after rotation", "");
  skipIfDateChanged();
  EXPECT_EQ(logtest::readText(dated("trace", ".log")), std::string(1001, 'x'));
  auto rotated = readLines(dated("trace", ".log", 1));
  ASSERT_EQ(rotated.size(), 4u);  // enable, compile time, state, message
  EXPECT_TRUE(std::regex_match(rotated.back(), linePattern("[DEBUG]", "[P][Normal] after rotation")));

  // The index stays: with the first file emptied, lines still go to _1.
  writeText(dated("trace", ".log"), "");
  logNormal("index stays", "");
  EXPECT_EQ(logtest::readText(dated("trace", ".log")), "");
  EXPECT_TRUE(std::regex_match(readLines(dated("trace", ".log", 1)).back(),
                               linePattern("[DEBUG]", "[P][Normal] index stays")));
}

TEST_F(LogFacility, RotationNeedsAFileLargerThanMaxSize) {
  configure("trace", "5", "1000");
  // Exactly 1000 bytes is not over a limit of 1000, so the enable line is appended right after the
  // letters (hence substr(1000)); the file is then over, and the other two start lines go to _1.
  writeText(dated("trace", ""), std::string(1000, 'x'));
  ASSERT_TRUE(setLog("P"));
  skipIfDateChanged();
  // A file of exactly 1000 bytes still takes the first line; the next go to _1.
  auto first = readLines(dated("trace", ""));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(std::regex_match(first[0].substr(1000), linePattern("[DEBUG]", "Log Enable '" + etcIni() + "'")));
  EXPECT_EQ(readLines(dated("trace", "", 1)).size(), 2u);
}

TEST_F(LogFacility, RotationSkipsEveryFullFile) {
  configure("trace", "5", "1000");
  // Index 0 at 1001 bytes and index 1 at 2000 are both over the limit, so the three start lines go
  // to _2.
  writeText(dated("trace", ""), std::string(1001, 'x'));
  writeText(dated("trace", "", 1), std::string(2000, 'x'));
  ASSERT_TRUE(setLog("P"));
  skipIfDateChanged();
  EXPECT_EQ(logtest::fileNames(logs()),
            (std::vector<std::string>{"trace_" + date_, "trace_" + date_ + "_1", "trace_" + date_ + "_2"}));
  EXPECT_EQ(readLines(dated("trace", "", 2)).size(), 3u);
}

TEST_F(LogFacility, NoRotationWithoutMaxSize) {
  // Zero, a negative number and text each leave rotation off: the 5000-byte file keeps taking
  // lines and no indexed file appears.
  for (const char* maxSize : {"0", "-5", "abc"}) {
    SCOPED_TRACE(maxSize);
    configure("trace", "5", maxSize);
    writeText(dated("trace", ""), std::string(5000, 'x'));
    ASSERT_TRUE(setLog("P"));
    logOff();
    skipIfDateChanged();
    EXPECT_EQ(logtest::fileNames(logs()), std::vector<std::string>{"trace_" + date_});
    std::filesystem::remove(dated("trace", ""));
  }
}

// A base path so long that the date and index are cut off the name: rotation
// cannot give a new name, and the line must still be written (no endless loop).
TEST_F(LogFacility, RotationWithANameCutBeforeTheIndexStillWrites) {
  std::string base = logs() + "/";
  // Pads the path with 'n' to exactly 127 characters; the file already holds 200 bytes against a
  // limit of 100.
  base += std::string(127 - base.size(), 'n');
  ASSERT_EQ(base.size(), 127u);
  writeText(etcIni(), iniText(base, "5", "100"));
  writeText(base, std::string(200, 'x'));
  ASSERT_TRUE(setLog("P"));
  logNormal("still written", "");
  // The only file is the base name itself, with no date or index.
  EXPECT_EQ(logtest::fileNames(logs()), std::vector<std::string>{std::string(127 - logs().size() - 1, 'n')});
  EXPECT_TRUE(std::regex_match(readLines(base).back(), linePattern("[DEBUG]", "[P][Normal] still written")));
}

TEST_F(LogFacility, LogWriteHonoursTheLevelBeforeTheStateIsOn) {
  configure("svc.log", "4");
  // logInit returns 0 yet the wrapper state stays off; logWrite checks only the level: 5, above
  // the configured 4, gives -2, and 4 gives 0.
  ASSERT_EQ(logInit(etcIni().c_str()), 0);
  EXPECT_FALSE(logIsOn());
  EXPECT_EQ(logWrite(5, "Direct %d", 5), -2);
  EXPECT_EQ(logWrite(4, "Direct %d %s", 4, "four"), 0);
  logNormal("wrapper ", "off");  // the state is off: not written
  skipIfDateChanged();
  auto lines = readLines(dated("svc", ".log"));
  // Two lines: the enable line and the direct line tagged [INFO ]; the wrapper's line is absent.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], linePattern("[INFO ]", "Direct 4 four"))) << lines[1];
}

TEST_F(LogFacility, SecondLogInitReturnsMinusOne) {
  configure("svc.log", "5");
  EXPECT_EQ(logInit(etcIni().c_str()), 0);
  // A second logInit without logOff in between is refused with -1.
  EXPECT_EQ(logInit(etcIni().c_str()), -1);
}

TEST_F(LogFacility, WithoutAnIniNothingIsWritten) {
  // With no ini found, findLogIni returns the bare name, and logInit on it gives 101, the ini
  // reader's cannot-open code.
  EXPECT_EQ(findLogIni(), kIniName);
  EXPECT_FALSE(setLog("P"));
  EXPECT_FALSE(logIsOn());
  logNormal("nothing", "");
  EXPECT_EQ(logWrite(5, "nothing"), -2);
  EXPECT_TRUE(logtest::fileNames(logs()).empty());
  EXPECT_TRUE(logtest::fileNames(root() + "/run").empty());
  EXPECT_EQ(logInit(kIniName), 101);
}

TEST_F(LogFacility, IniWithoutLevelLeavesLoggingOffWithTheReaderCode) {
  // Each code is the ini reader's own: 103 for no level key, 102 for no section, 104 for a
  // 17-digit level too long to read; logOff resets between cases.
  const std::pair<std::string, int> cases[] = {
      {"[ORBIXKESTRELPenwright]\nLog File=" + logs() + "/svc.log\n", 103},
      {"[Other]\nLog Level=5\n", 102},
      {"[ORBIXKESTRELPenwright]\nLog Level=12345678901234567\n", 104},
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    writeText(etcIni(), text);
    EXPECT_FALSE(setLog("P"));
    EXPECT_EQ(logInit(etcIni().c_str()), code);
    logOff();
  }
  EXPECT_TRUE(logtest::fileNames(logs()).empty());
}

TEST_F(LogFacility, NullPrefixLeavesLoggingOff) {
  configure("svc.log", "5");
  EXPECT_FALSE(setLog(nullptr));
  EXPECT_FALSE(logIsOn());
  EXPECT_TRUE(logtest::fileNames(logs()).empty());
}

TEST_F(LogFacility, SecondSetLogKeepsTheFirstPrefix) {
  configure("svc.log", "5");
  ASSERT_TRUE(setLog("First"));
  // While on, setLog returns true, even with null, and keeps the first prefix.
  EXPECT_TRUE(setLog("Second"));
  EXPECT_TRUE(setLog(nullptr));
  logNormal("who", "");
  skipIfDateChanged();
  EXPECT_TRUE(std::regex_match(readLines(dated("svc", ".log")).back(), linePattern("[DEBUG]", "[First][Normal] who")));
}

TEST_F(LogFacility, LogOffThenSetLogRereadsTheIni) {
  configure("a.log", "5");
  ASSERT_TRUE(setLog("A"));
  logOff();
  EXPECT_FALSE(logIsOn());
  // Neither the wrapper nor logWrite writes after logOff; b.log holding only its three start lines
  // plus "after on" confirms it.
  logNormal("after off", "");
  EXPECT_EQ(logWrite(5, "after off"), -2);

  configure("b.log", "5");
  ASSERT_TRUE(setLog("B"));
  logNormal("after on", "");
  skipIfDateChanged();
  auto a = readLines(dated("a", ".log"));
  ASSERT_FALSE(a.empty());
  // logOff leaves the Disable state line at the end of a.log.
  EXPECT_TRUE(std::regex_match(a.back(), linePattern("[DEBUG]", "[A][Normal] Log state: Disable"))) << a.back();
  auto b = readLines(dated("b", ".log"));
  ASSERT_EQ(b.size(), 4u);
  EXPECT_TRUE(std::regex_match(b[3], linePattern("[DEBUG]", "[B][Normal] after on")));
}

// findLogIni: the program folder (not controllable here), then the machine
// settings folder, then the user temporary folder; a file another user could
// change does not count.
TEST_F(LogFacility, FindLogIniSearchOrder) {
  // etcMode 0666 makes the machine file writable by others, so the search moves on to the run
  // copy; with neither file the bare kIniName comes back.
  struct Case {
    const char* label;
    bool inEtc;
    mode_t etcMode;
    bool inRun;
    std::string expected;
  };
  const Case cases[] = {
      {"both", true, 0600, true, etcIni()},
      {"etc_only", true, 0644, false, etcIni()},
      {"run_only", false, 0600, true, runIni()},
      {"etc_untrusted", true, 0666, true, runIni()},
      {"none", false, 0600, false, kIniName},
  };
  std::filesystem::create_directories(root() + "/run");
  ::chmod((root() + "/run").c_str(), 0700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts with neither file present.
    std::filesystem::remove(etcIni());
    std::filesystem::remove(runIni());
    if (c.inEtc) writeText(etcIni(), iniText("", "5"), c.etcMode);
    if (c.inRun) writeText(runIni(), iniText("", "5"));
    EXPECT_EQ(findLogIni(), c.expected);
  }
}

TEST_F(LogFacility, FindLogIniProgressLinesAppearOnceLoggingIsOn) {
  std::filesystem::create_directories(root() + "/run");
  ::chmod((root() + "/run").c_str(), 0700);
  writeText(runIni(), iniText(logs() + "/svc.log", "5"));
  ASSERT_TRUE(setLog("P"));
  // Called once logging is on, findLogIni writes its start and found lines under the prefix P.
  EXPECT_EQ(findLogIni(), runIni());
  skipIfDateChanged();
  auto lines = readLines(dated("svc", ".log"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[lines.size() - 2],
                               linePattern("[DEBUG]", "[P][Normal] Start find log ini file in getUserPath temp: " + runIni())));
  EXPECT_TRUE(std::regex_match(lines.back(),
                               linePattern("[DEBUG]", "[P][Normal] Find log ini file in getUserPath temp: " + runIni())));
}

// logInit with the bare name: the machine settings folder, the home folder,
// then ~/tmp; the first where "Log File" can be read wins.
TEST_F(LogFacility, BareNameSearchOrderOfLogInit) {
  struct Case {
    const char* label;
    // etcHasLogFile false writes a machine ini with an empty Log File, which the search passes
    // over in favour of the home copy.
    bool inEtc, etcHasLogFile, inHome, inHomeTmp;
    std::string expected;
  };
  const Case cases[] = {
      {"etc_and_home", true, true, true, true, etcIni()},
      {"home_only", false, false, true, false, homeIni()},
      {"home_tmp_only", false, false, false, true, homeTmpIni()},
      {"etc_without_log_file", true, false, true, true, homeIni()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // All three candidates and the logs folder are reset so each case finds one line, the enable
    // line naming the chosen ini.
    for (const std::string& path : {etcIni(), homeIni(), homeTmpIni()}) std::filesystem::remove(path);
    std::filesystem::remove_all(logs());
    std::filesystem::create_directories(logs());
    std::string full = iniText(logs() + "/svc.log", "5");
    if (c.inEtc) writeText(etcIni(), c.etcHasLogFile ? full : iniText("", "5"));
    if (c.inHome) writeText(homeIni(), full);
    if (c.inHomeTmp) writeText(homeTmpIni(), full);
    ASSERT_EQ(logInit(kIniName), 0);
    logOff();
    skipIfDateChanged();
    auto lines = readLines(dated("svc", ".log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], linePattern("[DEBUG]", "Log Enable '" + c.expected + "'"))) << lines[0];
  }
}

}  // namespace
