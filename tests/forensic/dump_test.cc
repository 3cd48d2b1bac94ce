// The dump callback called directly (no crash): which old dumps it deletes,
// what it writes, and where.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <vector>

#include "dump_folder.h"
#include "forensic/CrashDumpCallBack.h"

namespace {

// The clock the code under test reads. time() reads the coarse clock, which can
// lag CLOCK_REALTIME by a tick across a second boundary.
time_t realtimeSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

using forensic_test::DumpFolder;
using forensic_test::dumpsIn;
using forensic_test::kPrefix;
using forensic_test::namesIn;
using QX::OS::Win32::Forensic::CrashDumpCallBack;
namespace fs = std::filesystem;

std::string dump(long long stamp) { return std::string(kPrefix) + std::to_string(stamp) + ".dmp"; }

struct RetentionCase {
  const char* title;
  int keep;
  std::vector<std::string> dumps;         // regular files named like dumps (all older than now)
  std::vector<std::string> bystanders;    // regular files that are not dumps
  std::vector<std::string> expectedGone;  // dumps deleted before the new one is written
};

TEST(DumpRetention, DeletesOnlyTheOldestDumps) {
  const std::vector<std::string> lookAlikes = {
      std::string(kPrefix) + "100000000.dmp",          // nine digits
      std::string(kPrefix) + "10000000000.dmp",        // eleven digits
      std::string(kPrefix) + "1000000000.DMP",         // other case
      std::string(kPrefix) + "1000000000.dmp.old",     // longer extension
      std::string(kPrefix) + "1000000000xdmp",         // no dot
      std::string(kPrefix) + "10000000a0.dmp",         // not all digits
      "Other1000000000.dmp",                           // other prefix
      "x" + std::string(kPrefix) + "1000000000.dmp",   // prefix not at the start
      std::string(kPrefix) + ".dmp",                   // no digits
  };
  const std::vector<RetentionCase> cases = {
      {"empty folder", 3, {}, {}, {}},
      {"two dumps stay", 3, {dump(1000000001), dump(1000000002)}, {}, {}},
      {"three dumps: the oldest goes", 3, {dump(1000000003), dump(1000000001), dump(1000000002)}, {},
       {dump(1000000001)}},
      {"five dumps: three go",
       3,
       {dump(1000000005), dump(1000000004), dump(1000000003), dump(1000000002), dump(1000000001)},
       {},
       {dump(1000000001), dump(1000000002), dump(1000000003)}},
      {"order by name, not by age on disk", 3, {dump(1500000000), dump(1000000009), dump(1200000000)}, {},
       {dump(1000000009)}},
      {"look-alikes are never touched", 3, {dump(1000000001), dump(1000000002), dump(1000000003)}, lookAlikes,
       {dump(1000000001)}},
      {"keep one", 1, {dump(1000000001), dump(1000000002)}, {}, {dump(1000000001), dump(1000000002)}},
  };
  for (const RetentionCase& c : cases) {
    SCOPED_TRACE(c.title);
    DumpFolder folder;
    for (const std::string& name : c.dumps) forensic_test::writeFile(folder.path(name), "old dump");
    for (const std::string& name : c.bystanders) forensic_test::writeFile(folder.path(name), "not a dump");
    time_t before = realtimeSeconds();
    CrashDumpCallBack(kPrefix, folder.root(), c.keep).onException(nullptr);
    time_t after = realtimeSeconds();

    std::set<std::string> names = namesIn(folder.root());
    for (const std::string& name : c.bystanders) EXPECT_TRUE(names.count(name)) << name;
    std::set<std::string> expected(c.dumps.begin(), c.dumps.end());
    for (const std::string& gone : c.expectedGone) expected.erase(gone);
    std::set<std::string> dumps = dumpsIn(folder.root());
    bool newFound = false;
    for (time_t t = before; t <= after; ++t) {
      if (dumps.erase(dump(t))) newFound = true;
    }
    EXPECT_TRUE(newFound) << "no new dump";
    EXPECT_EQ(dumps, expected);
  }
}

TEST(DumpRetention, OtherKindsOfEntriesAreNeitherCountedNorDeleted) {
  DumpFolder folder;
  DumpFolder elsewhere;
  // Oldest names, but a folder and a link: not dumps.
  fs::create_directory(folder.path(dump(1000000000)));
  forensic_test::writeFile(elsewhere.path("target"), "keep me");
  fs::create_symlink(elsewhere.path("target"), folder.path(dump(1000000001)));
  // Dumps inside a subfolder do not count either.
  fs::create_directory(folder.path("sub"));
  for (long long t : {1000000002LL, 1000000003LL, 1000000004LL}) forensic_test::writeFile(folder.path("sub/" + dump(t)), "x");
  forensic_test::writeFile(folder.path(dump(1000000005)), "old");
  forensic_test::writeFile(folder.path(dump(1000000006)), "old");

  CrashDumpCallBack(kPrefix, folder.root(), 3).onException(nullptr);
  EXPECT_TRUE(fs::is_directory(folder.path(dump(1000000000))));
  EXPECT_TRUE(fs::is_symlink(folder.path(dump(1000000001))));
  EXPECT_EQ(forensic_test::readFile(elsewhere.path("target")), "keep me");
  EXPECT_EQ(namesIn(folder.path("sub")).size(), 3u);
  // Two real dumps were there (fewer than three): both stay, the new one joins.
  std::set<std::string> dumps = dumpsIn(folder.root());
  EXPECT_EQ(dumps.size(), 3u);
  EXPECT_TRUE(dumps.count(dump(1000000005)));
  EXPECT_TRUE(dumps.count(dump(1000000006)));

  // A third real dump: now the oldest real one goes, the folder and link stay.
  CrashDumpCallBack(kPrefix, folder.root(), 3).onException(nullptr);
  dumps = dumpsIn(folder.root());
  EXPECT_FALSE(dumps.count(dump(1000000005)));
  EXPECT_TRUE(dumps.count(dump(1000000006)));
  EXPECT_TRUE(fs::is_directory(folder.path(dump(1000000000))));
  EXPECT_TRUE(fs::is_symlink(folder.path(dump(1000000001))));
}

TEST(DumpFile, MissingFolderMeansNoDumpAndNoFolder) {
  DumpFolder folder;
  std::string missing = folder.path("tmp");
  CrashDumpCallBack(kPrefix, missing, 3).onException(nullptr);
  EXPECT_FALSE(fs::exists(missing));
  CrashDumpCallBack(kPrefix, "", 3).onException(nullptr);
  // A plain file where the folder should be is not a folder either.
  forensic_test::writeFile(missing, "a file");
  CrashDumpCallBack(kPrefix, missing, 3).onException(nullptr);
  EXPECT_EQ(forensic_test::readFile(missing), "a file");
}

TEST(DumpFile, ContentAndModeWithoutInformation) {
  DumpFolder folder;
  CrashDumpCallBack(kPrefix, folder.root(), 3).onException(nullptr);
  std::set<std::string> dumps = dumpsIn(folder.root());
  ASSERT_EQ(dumps.size(), 1u);
  std::string path = folder.path(*dumps.begin());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string text = forensic_test::readFile(path);
  EXPECT_EQ(text.rfind("Penwright crash dump\n", 0), 0u);
  EXPECT_NE(text.find("\nprocess: " + std::to_string(getpid()) + "\n"), std::string::npos);
  EXPECT_NE(text.find("\nsignal: (no information)\n"), std::string::npos);
  EXPECT_EQ(text.find("registers:"), std::string::npos);
  size_t trace = text.find("\nbacktrace:\n");
  size_t maps = text.find("\nmaps:\n");
  ASSERT_NE(trace, std::string::npos);
  ASSERT_NE(maps, std::string::npos);
  EXPECT_LT(trace, maps);
  EXPECT_NE(text.find("[stack]", maps), std::string::npos);
  // The time line names the same second as the file.
  std::string stamp = dumps.begin()->substr(sizeof(kPrefix) - 1, 10);
  EXPECT_NE(text.find("\ntime: " + stamp + "\n"), std::string::npos);
}

TEST(DumpFile, SameSecondReplacesTheDump) {
  DumpFolder folder;
  CrashDumpCallBack callBack(kPrefix, folder.root(), 3);
  for (int attempt = 0; attempt < 5; ++attempt) {
    time_t before = realtimeSeconds();
    callBack.onException(nullptr);
    callBack.onException(nullptr);
    if (realtimeSeconds() != before) {  // crossed a second boundary: try again
      std::filesystem::remove_all(folder.root());
      std::filesystem::create_directory(folder.root());
      continue;
    }
    EXPECT_EQ(dumpsIn(folder.root()).size(), 1u);
    return;
  }
  GTEST_SKIP() << "could not make two dumps within one second";
}

TEST(DumpFile, PrefixTooLongForAFileNameIsRefused) {
  EXPECT_THROW(CrashDumpCallBack(std::string(240, 'p'), "/tmp", 3), std::length_error);
}

}  // namespace
