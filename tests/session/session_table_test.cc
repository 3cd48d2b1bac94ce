// Opening and releasing sessions: adapter location, loading, version checks,
// eviction of the oldest session, per-session copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PenwrightSession/PenwrightSession.h"
#include "PenwrightSession/SessionTable.h"
#include "PenwrightUtil/Text.h"
#include "session_sandbox.h"

namespace fs = std::filesystem;
using namespace sessiontest;

namespace {

class SessionTable : public SessionSandbox {
 protected:
  // Holds the table lock only for the lookup; findSession gives the slot index, and the tests read
  // -1 as not in the table.
  int indexOf(const std::string& id) {
    SessionTableLock lock = lockSessionTable();
    return findSession(lock, id);
  }
};

// One row per adapter library: the result code expected when an Echo session is opened with it,
// and whether a session should remain open afterwards.
struct FixtureCase {
  const char* name;
  const char* fixture;  // nullptr: no library installed
  const char* result;
  bool opened;
};

class OpenWithFixture : public SessionTable, public ::testing::WithParamInterface<FixtureCase> {};

// When opened is set, the answer carries LibVersion and a SessionID that is found in the table.
// Otherwise the map holds only result, and oldestSession returning -1 shows that no slot is in
// use.
TEST_P(OpenWithFixture, AnswersTheFixturesCode) {
  const FixtureCase& c = GetParam();
  installAdapter(c.fixture);
  PenwrightJsonMap* result = dispatch(forNewSession({{"FunctionName", "PenwrightEcho"}}));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(valueOf(result, "result"), c.result);
  if (c.opened) {
    EXPECT_EQ(valueOf(result, "LibVersion"), "1,1,22,718");
    EXPECT_GE(indexOf(valueOf(result, "SessionID")), 0);
  } else {
    // A failure with a code answers the code alone: no SessionID, no versions.
    EXPECT_EQ(entryCount(result), 1u);
    SessionTableLock lock = lockSessionTable();
    EXPECT_EQ(oldestSession(lock), -1) << "the slot is free again";
  }
  freeJsonMap(&result);
}

// Both loadable fixtures open with result 0 and the same LibVersion. The 61010 fixture's code is
// passed through as the answer, kFixtureNoEntry gives 61906, and no library at all gives 61902.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, OpenWithFixture,
    ::testing::Values(FixtureCase{"version", kFixtureVersion, "0", true},
                      FixtureCase{"stringonly", kFixtureStringOnly, "0", true},
                      FixtureCase{"error61010", kFixture61010, "61010", false},
                      FixtureCase{"noentry", kFixtureNoEntry, "61906", false},
                      FixtureCase{"missing", nullptr, "61902", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixture's 61010 comes back as the answer and the log shows slot 0 being released; that
// slot's copy is deleted while the installed library stays.
TEST_F(SessionTable, VersionErrorReleasesTheSlotAndItsCopy) {
  installAdapter(kFixture61010);
  EXPECT_EQ(call(forNewSession({{"FunctionName", "PenwrightEcho"}})), "61010");
  EXPECT_TRUE(logHas("Parse component version error: 61010"));
  EXPECT_TRUE(logHas("Release session index: 0"));
  EXPECT_FALSE(fs::exists(sessionCopy(0)));
  EXPECT_TRUE(fs::exists(installed_));
}

// Plain text over the installed file gives a file that exists but cannot be loaded. Neither the
// copy nor the original becomes active, the answer is 61902, and the loader's reason is logged.
TEST_F(SessionTable, UnloadableLibraryIsReportedWithTheLoaderReason) {
  {
    std::ofstream out(installed_, std::ios::trunc);
    out << "not a library";
  }
  EXPECT_EQ(call(forNewSession({{"FunctionName", "PenwrightEcho"}})), "61902");
  EXPECT_TRUE(logHas("Copied adapter: Inactive"));
  EXPECT_TRUE(logHas("Origin adapter: Inactive"));
  EXPECT_TRUE(logHas("Origin adpater: Exist"));
  EXPECT_TRUE(logHas("Adapter load error reason: "));
}

// With no installed file the copy step fails, and the log states that both the original and the
// copy are absent, before the same 61902 as an unloadable file.
TEST_F(SessionTable, MissingLibraryLogsWhatIsAbsent) {
  installAdapter(nullptr);
  EXPECT_EQ(call(forNewSession({{"FunctionName", "PenwrightEcho"}})), "61902");
  EXPECT_TRUE(logHas("Copy adapter state: Fail"));
  EXPECT_TRUE(logHas("Origin adpater: Not Exist"));
  EXPECT_TRUE(logHas("Copied adpater: Not Exist"));
}

// Opening puts the first session in slot 0 with its own copy. PenwrightClose answers without a
// result key, frees the slot, deletes the copy and keeps the installed file.
TEST_F(SessionTable, OpenCopiesTheAdapterAndReleaseDeletesTheCopy) {
  std::string id = openEcho();
  ASSERT_EQ(indexOf(id), 0);
  EXPECT_TRUE(fs::exists(sessionCopy(0)));
  EXPECT_TRUE(logHas("Copy adapter state: Success"));
  EXPECT_TRUE(logHas("Copied adapter: Active"));
  EXPECT_TRUE(logHas("Json map init: Active"));

  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "PenwrightClose"}}), "<none>");
  EXPECT_EQ(indexOf(id), -1);
  EXPECT_FALSE(fs::exists(sessionCopy(0)));
  EXPECT_TRUE(fs::exists(installed_));
  EXPECT_TRUE(logHas("Delete adapter state: Success"));
  EXPECT_TRUE(logHas("Release adapter state: Success"));
  EXPECT_TRUE(logHas("Release Session id: " + id));
  // The release call carried the service's own map.
  EXPECT_EQ(fixtureLines(), std::vector<std::string>{"Penwright_Release -3 true"});
}

TEST_F(SessionTable, EachSessionHasItsOwnCopyOfTheLibrary) {
  std::string first = openEcho();
  std::string second = openEcho();
  // "Counter" counts calls per loaded copy: a shared library would count on.
  EXPECT_EQ(call({{"SessionId", first}, {"FunctionName", "Counter"}}), "2");
  EXPECT_EQ(call({{"SessionId", first}, {"FunctionName", "Counter"}}), "3");
  EXPECT_EQ(call({{"SessionId", second}, {"FunctionName", "Counter"}}), "2");
}

// Fills all kSessionSlotCount slots (the id at index 31 shows there are 32) without the full
// message. Calling the oldest session in between does not change which one is evicted.
TEST_F(SessionTable, TheThirtyThirdSessionEvictsTheOldest) {
  std::vector<std::string> ids;
  for (int i = 0; i < kSessionSlotCount; ++i) ids.push_back(openEcho());
  ASSERT_EQ(indexOf(ids[0]), 0);
  ASSERT_EQ(indexOf(ids[31]), 31);
  EXPECT_FALSE(logHas("Penwright slot is full"));
  // Touching the oldest does not make it younger: age is the order of opening.
  EXPECT_EQ(call({{"SessionId", ids[0]}, {"FunctionName", "Hello"}}), "Hello");

  std::string newest = openEcho();
  // The 33rd open frees slot 0, which holds the first session opened, and gives that slot to the
  // newcomer; the other sessions keep their slots.
  EXPECT_TRUE(logHas("Penwright slot is full, release the oldest one"));
  EXPECT_TRUE(logHas("Release session index: 0"));
  EXPECT_EQ(indexOf(ids[0]), -1);
  EXPECT_EQ(indexOf(newest), 0);
  EXPECT_EQ(indexOf(ids[1]), 1);
  EXPECT_TRUE(fs::exists(sessionCopy(0)));  // the newcomer's own copy
  // The one fixture line so far is the release of the evicted session.
  EXPECT_EQ(fixtureLines().size(), 1u);

  // The next newcomer takes the slot of the next oldest.
  std::string another = openEcho();
  EXPECT_EQ(indexOf(ids[1]), -1);
  EXPECT_EQ(indexOf(another), 1);
}

// A file already at slot 0's copy path makes the copy fail, yet the session still opens by loading
// the installed file directly. PenwrightForceRelease then deletes nothing: both files remain and
// no delete state is logged.
TEST_F(SessionTable, ExistingCopyTargetLoadsTheInstalledFileAndKeepsIt) {
  {
    std::ofstream out(sessionCopy(0), std::ios::trunc);
    out << "left over";
  }
  std::string id = openEcho();
  ASSERT_EQ(indexOf(id), 0);
  EXPECT_TRUE(logHas("Copyfile failed: "));
  EXPECT_TRUE(logHas("Copy adapter state: Fail"));
  EXPECT_TRUE(logHas("Origin adapter: Active"));

  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "PenwrightForceRelease"}}), "<none>");
  EXPECT_TRUE(fs::exists(installed_));
  EXPECT_TRUE(fs::exists(sessionCopy(0)));
  EXPECT_FALSE(logHas("Delete adapter state"));
  EXPECT_TRUE(logHas("Release adapter state: Success"));
}

// minLibVersion set to nullptr also leaves its key out.
struct VersionCase {
  const char* name;
  const char* minServerVersion;  // nullptr: key left out
  const char* minLibVersion;
  const char* result;
};

class VersionCheck : public SessionTable, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheck, ComparesDemandsWithTheRealVersions) {
  const VersionCase& c = GetParam();
  // PathID is given directly rather than through forNewSession, so minServerVersion can be left
  // out or varied.
  Pairs pairs{{"FunctionName", "PenwrightEcho"}, {"PathID", "FF948C39510242A3A0513F39E67240A3"}};
  if (c.minServerVersion != nullptr) pairs.emplace_back("minServerVersion", c.minServerVersion);
  if (c.minLibVersion != nullptr) pairs.emplace_back("minLibVersion", c.minLibVersion);
  PenwrightJsonMap* result = dispatch(pairs);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(valueOf(result, "result"), c.result);
  if (std::string(c.result) == "0") {
    EXPECT_EQ(valueOf(result, "ServerVersion"), "1.0.23.1214");
  } else {
    EXPECT_EQ(entryCount(result), 1u);
    SessionTableLock lock = lockSessionTable();
    EXPECT_EQ(oldestSession(lock), -1);
  }
  freeJsonMap(&result);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCheck,
    ::testing::Values(VersionCase{"serverEqual", "1.0.23.1214", nullptr, "0"},
                      VersionCase{"serverLower", "1.0.22.9999", nullptr, "0"},
                      VersionCase{"serverCommas", "1,0,23,1214", nullptr, "0"},
                      VersionCase{"serverHigherLastPart", "1.0.23.1215", nullptr, "61203"},
                      VersionCase{"serverThreeParts", "1.0.23", nullptr, "61203"},
                      VersionCase{"serverMissing", nullptr, nullptr, "61203"},
                      VersionCase{"serverNotNumber", "1.0.x.1", nullptr, "61203"},
                      VersionCase{"libEqual", "1.0.23.1214", "1.1.22.718", "0"},
                      VersionCase{"libEmpty", "1.0.23.1214", "", "0"},
                      VersionCase{"libHigher", "1.0.23.1214", "1.1.22.719", "61204"},
                      VersionCase{"libThreeParts", "1.0.23.1214", "1.1.22", "61204"}),
    [](const auto& info) { return std::string(info.param.name); });

// With InstallerName Setup.exe, the version is read from SetupVersion.txt in the data folder.
TEST_F(SessionTable, InstallerVersionComesFromTheInstallersFile) {
  {
    std::ofstream out(copyPath_ + "/SetupVersion.txt", std::ios::binary);
    out << "2.4.6.8\r\n";
  }
  PenwrightJsonMap* result = dispatch(forNewSession({{"FunctionName", "PenwrightEcho"}, {"InstallerName", "Setup.exe"}}));
  ASSERT_NE(result, nullptr);
  // The CR LF ending comes back as a single line feed, so the value keeps a trailing newline.
  EXPECT_EQ(valueOf(result, "InstallerVersion"), "2.4.6.8\n");
  EXPECT_TRUE(logHas("InstallerName: Setup.exe"));
  std::string id = valueOf(result, "SessionID");
  freeJsonMap(&result);

  // Echo on the open session repeats it.
  result = dispatch({{"SessionId", id}, {"FunctionName", "Echo"}});
  EXPECT_EQ(valueOf(result, "InstallerVersion"), "2.4.6.8\n");
  EXPECT_EQ(valueOf(result, "LibVersion"), "1,1,22,718");
  freeJsonMap(&result);
}

// Plain joining of "../secret" would reach secretVersion.txt, one folder above the data folder.
// The name is logged as "..secret" with the slash dropped, no InstallerVersion is answered, and
// the session still opens.
TEST_F(SessionTable, InstallerNameCannotLeaveTheDataFolder) {
  fs::create_directories(root_ + "/appdata/secret");
  {
    std::ofstream out(root_ + "/appdata/secretVersion.txt");
    out << "outside";
  }
  PenwrightJsonMap* result =
      dispatch(forNewSession({{"FunctionName", "PenwrightEcho"}, {"InstallerName", "../secret"}}));
  EXPECT_EQ(valueOf(result, "result"), "0");
  EXPECT_EQ(valueOf(result, "InstallerVersion"), "<none>");
  EXPECT_TRUE(logHas("InstallerName: ..secret"));
  freeJsonMap(&result);
}

TEST_F(SessionTable, InstallerNameEndsAtAnEmbeddedNul) {
  { std::ofstream(copyPath_ + "/data.dat") << "PRIVATE KEY"; }
  // Base64 of "data.dat\0x": decoded, the name holds a NUL.
  PenwrightJsonMap* result = dispatch(forNewSession({{"FunctionName", "PenwrightEcho"},
                                                     {"InstallerName", "ZGF0YS5kYXQAeA=="},
                                                     {"InstallerName_PenwrightBase64Flag", "true"}}));
  EXPECT_EQ(valueOf(result, "result"), "0");
  EXPECT_EQ(valueOf(result, "InstallerVersion"), "<none>");
  // The logged path shows the name ending at the NUL. The resulting data.datVersion.txt does not
  // exist, so nothing is answered and the contents of data.dat never reach the log.
  EXPECT_TRUE(logHas("InstallerVersionFile: " + copyPath_ + "/data.datVersion.txt"));
  EXPECT_FALSE(logHas("PRIVATE KEY"));
  freeJsonMap(&result);
}

// pathId, libDir and comName may each be nullptr to leave that key out.
struct LocationCase {
  const char* name;
  const char* pathId;  // nullptr: key left out
  const char* libDir;
  const char* comName;
  const char* result;
};

class AdapterLocation : public SessionTable, public ::testing::WithParamInterface<LocationCase> {};

// Evil.so is a loadable copy of the version fixture. Each accepted case logs the installed
// adapter's path, and each rejected one stops before a session slot is taken.
TEST_P(AdapterLocation, OnlyThePathTableRowIsLoaded) {
  const LocationCase& c = GetParam();
  // A loadable library beside the allowed one, which a page must not reach.
  fs::create_directories(executePath_ + "/Other");
  fs::copy_file(kFixtureVersion, executePath_ + "/Other/Evil.so");
  Pairs pairs{{"FunctionName", "PenwrightEcho"}, {"minServerVersion", "1.0.23.1214"}};
  if (c.pathId != nullptr) pairs.emplace_back("PathID", c.pathId);
  if (c.libDir != nullptr) pairs.emplace_back("LibDir", c.libDir);
  if (c.comName != nullptr) pairs.emplace_back("ComName", c.comName);
  EXPECT_EQ(call(pairs), c.result);
  if (std::string(c.result) == "61009") {
    EXPECT_TRUE(logHas("Path table compare: Fail"));
    EXPECT_TRUE(logHas("Out of path table connection: Reject"));
    EXPECT_FALSE(logHas("Session index: "));
  } else {
    EXPECT_TRUE(logHas("Original adapter: " + installed_));
  }
}

// LibDir and ComName must name the table's row, compared without regard to case and after
// backslashes, :, < and > are dropped. A known PathID, here in lower case, picks the row whatever
// the other keys say. Another folder or name, a parent folder, no location, or an unknown PathID
// even alongside the right folder and name, gives 61009.
INSTANTIATE_TEST_SUITE_P(
    Locations, AdapterLocation,
    ::testing::Values(
        LocationCase{"tableRow", nullptr, "ORBIXKESTREL", "ORBIXQXKESTRELATLAdapter", "0"},
        LocationCase{"tableRowOtherCase", nullptr, "orbixkestrel", "orbixqxkestrelatladapter", "0"},
        LocationCase{"backslashesAndColonsRemoved", nullptr, "ORBIX\\\\KESTREL:", "ORBIXQX:KESTREL<ATLAdapter>", "0"},
        LocationCase{"pathIdNamesTheRow", "ff948c39510242a3a0513f39e67240a3", "Other", "Evil", "0"},
        LocationCase{"otherFolder", nullptr, "Other", "ORBIXQXKESTRELATLAdapter", "61009"},
        LocationCase{"otherName", nullptr, "ORBIXKESTREL", "Evil", "61009"},
        LocationCase{"noLocation", nullptr, nullptr, nullptr, "61009"},
        LocationCase{"parentFolder", nullptr, "..", "ORBIXQXKESTRELATLAdapter", "61009"},
        LocationCase{"unknownPathId", "00000000000000000000000000000000", "Other", "Evil", "61009"},
        LocationCase{"unknownPathIdWithTableRow", "1234", "ORBIXKESTREL", "ORBIXQXKESTRELATLAdapter", "61009"}),
    [](const auto& info) { return std::string(info.param.name); });

// Starting writes a version marker into the data folder and a Session_ folder for every slot under
// Tempfile.
TEST_F(SessionTable, StartPreparesTheDataFolder) {
  std::ifstream marker(copyPath_ + "/ORBIXKESTRELPenwrightMainVersion");
  std::string text((std::istreambuf_iterator<char>(marker)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "Penwright version=1.0.23.1214");
  for (int i = 0; i < kSessionSlotCount; ++i) {
    EXPECT_TRUE(fs::is_directory(copyPath_ + "/Tempfile/Session_" + std::to_string(i))) << i;
  }

  // A second start clears what the first left in Tempfile, folders and all.
  fs::create_directories(copyPath_ + "/Tempfile/Session_3/deep/er");
  { std::ofstream(copyPath_ + "/Tempfile/Session_3/deep/er/file") << "x"; }
  { std::ofstream(copyPath_ + "/Tempfile/stray") << "x"; }
  // A link inside must be removed, not followed.
  fs::create_directories(root_ + "/keep");
  { std::ofstream(root_ + "/keep/precious") << "x"; }
  fs::create_directory_symlink(root_ + "/keep", copyPath_ + "/Tempfile/Session_4/link");
  startSessionManager(utf8ToUtf16(copyPath_).c_str(), utf8ToUtf16(executePath_).c_str());
  EXPECT_FALSE(fs::exists(copyPath_ + "/Tempfile/Session_3/deep"));
  EXPECT_FALSE(fs::exists(copyPath_ + "/Tempfile/stray"));
  // symlink_status looks at the link itself; exists on the plain path would follow the link into
  // the kept folder.
  EXPECT_FALSE(fs::exists(fs::symlink_status(copyPath_ + "/Tempfile/Session_4/link")));
  // The link's target lies outside Tempfile, and both it and its file survive the second start.
  EXPECT_TRUE(fs::exists(root_ + "/keep/precious"));
  // The slot folders are created again after the clearing.
  EXPECT_TRUE(fs::is_directory(copyPath_ + "/Tempfile/Session_31"));
}

// Each null argument is logged by its parameter name.
TEST_F(SessionTable, NullPathsAreReported) {
  startSessionManager(nullptr, u"/x");
  EXPECT_TRUE(logHas("Parameter inputCopyPath is null at PenwrightSession"));
  startSessionManager(u"/x", nullptr);
  EXPECT_TRUE(logHas("Parameter inputExecutePath is null at PenwrightSession"));
}

// Releases both sessions, each leaving one fixture line, and removes files ending in .so from the
// data folder, hidden ones included; other files and the version marker stay.
TEST_F(SessionTable, ReleaseAllEmptiesTheTableAndRemovesLeftOverLibraries) {
  std::string a = openEcho();
  std::string b = openEcho();
  { std::ofstream(copyPath_ + "/Old.so") << "x"; }
  { std::ofstream(copyPath_ + "/.Hidden.so") << "x"; }
  { std::ofstream(copyPath_ + "/data.dat") << "x"; }
  releaseAllSessions();
  EXPECT_TRUE(logHas("[PenwrightFinal] Start release all adapters"));
  EXPECT_EQ(indexOf(a), -1);
  EXPECT_EQ(indexOf(b), -1);
  EXPECT_EQ(fixtureLines().size(), 2u);
  EXPECT_FALSE(fs::exists(copyPath_ + "/Old.so"));
  EXPECT_FALSE(fs::exists(copyPath_ + "/.Hidden.so"));
  EXPECT_TRUE(fs::exists(copyPath_ + "/data.dat"));
  EXPECT_TRUE(fs::exists(copyPath_ + "/ORBIXKESTRELPenwrightMainVersion"));
  // Oldest first.
  std::string text = logText();
  // The session opened first must be released first in the log.
  EXPECT_LT(text.find("Release Session id: " + a), text.find("Release Session id: " + b));
}

}  // namespace
