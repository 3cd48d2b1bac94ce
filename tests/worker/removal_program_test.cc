// The commands of the uninstaller and the certificate renewal, through the
// Worker program: uninstall detection, delete, the self-delete that follows
// them, and the root certificate words.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "PenwrightUtil/UserMutex.h"
#include "worker_program_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using monitor_test::waitFor;
using penwright_test::readFileText;
using penwright_test::writeFileText;
using worker_test::kWorkerFile;
using worker_test::WorkerProgramTest;

// The exit code 61005 as an 8-bit exit status.
constexpr int kParameterErrorSeen = 61005 % 256;

class RemovalProgramTest : public WorkerProgramTest {
 protected:
  void SetUp() override {
    WorkerProgramTest::SetUp();
    copyFolder = sandbox.path("appdata/ORBIXKESTRELPenwright");
    // A stand-in uninstaller that notes its arguments; named as on the wire
    // ("uninst.exe") by the caller, it is the file "uninst" here.
    uninstaller = sandbox.path("tools dir/uninst");
    writeFileText(uninstaller, "#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
    fs::permissions(uninstaller, fs::perms::owner_all);
  }
  bool workerFileGone(std::chrono::milliseconds within) {
    return waitFor([&] { return !fs::exists(programPath(kWorkerFile)); }, within);
  }
  std::string uninstallerArguments() const {
    return fs::exists(uninstaller + ".args") ? readFileText(uninstaller + ".args") : std::string("(not run)");
  }

  std::string copyFolder;
  std::string uninstaller;
};

TEST_F(RemovalProgramTest, UninstallDetectWithOnePathIsAParameterErrorAndKeepsTheWorker) {
  EXPECT_EQ(runWorker({"-uninstalldetect", uninstaller + ".exe"}), kParameterErrorSeen);
  EXPECT_EQ(workerLines("Penwright uninstall detect: Parameter error"), 1u) << sandbox.logText();
  EXPECT_EQ(workerLines("Uninstall detect result"), 0u);
  EXPECT_FALSE(workerFileGone(3500ms));
  EXPECT_EQ(uninstallerArguments(), "(not run)");
}

TEST_F(RemovalProgramTest, UninstallConfirmedRunsTheUninstallerSilentlyAndRemovesCopiedLibraries) {
  writeFileText(programPath("left.so"), "only libraries directly in the program folder remain");
  for (const char* name : {"a.so", ".hidden.so", "keep.txt", "sub/b.so"}) writeFileText(copyFolder + "/" + name, "x");

  EXPECT_EQ(runWorker({"-uninstalldetect", uninstaller + ".exe", programPath("ORBIXKESTRELPenwrightWorker.exe")}), 0);
  EXPECT_EQ(workerLines("argv[0] = " + uninstaller + ".exe"), 1u) << sandbox.logText();
  EXPECT_EQ(workerLines("Uninstall detect result: TotolSize = 1 MainSize = 1"), 1u);
  EXPECT_EQ(workerLines("->Unstall"), 1u);
  ASSERT_TRUE(waitFor([&] { return fs::exists(uninstaller + ".args"); }, 10s));
  EXPECT_EQ(uninstallerArguments(), "/S\n");
  // Only the libraries directly in the copy folder go, hidden ones included.
  EXPECT_FALSE(fs::exists(copyFolder + "/a.so"));
  EXPECT_FALSE(fs::exists(copyFolder + "/.hidden.so"));
  EXPECT_TRUE(fs::exists(copyFolder + "/keep.txt"));
  EXPECT_TRUE(fs::exists(copyFolder + "/sub/b.so"));
  EXPECT_TRUE(workerFileGone(10s));
}

TEST_F(RemovalProgramTest, ALibraryLeftInASubfolderTellsTheMonitorToResume) {
  writeFileText(programPath("ORBIXKESTREL/ORBIXQXKESTRELATLAdapter.so"), "still installed");
  writeFileText(programPath("left.so"), "x");
  writeFileText(copyFolder + "/a.so", "x");
  ASSERT_GT(startMonitorAndWait(), 0) << sandbox.logText();

  EXPECT_EQ(runWorker({"-uninstalldetect", uninstaller + ".exe", "other.exe"}), 0);
  EXPECT_EQ(workerLines("Uninstall detect result: TotolSize = 2 MainSize = 1"), 1u) << sandbox.logText();
  EXPECT_EQ(workerLines("->MonitorStart"), 1u);
  // The Monitor's answer to MonitorStart is a Worker run with "-start".
  EXPECT_TRUE(waitFor([&] { return monitorLines("Recivie MonitorStart message") >= 1; }, 10s)) << sandbox.logText();
  EXPECT_TRUE(waitFor([&] { return workerLines("Command: -start") >= 1; }, 10s)) << sandbox.logText();
  EXPECT_EQ(uninstallerArguments(), "(not run)");
  EXPECT_TRUE(fs::exists(copyFolder + "/a.so"));
  EXPECT_TRUE(workerFileGone(10s));
}

TEST_F(RemovalProgramTest, DeleteRemovesItsTargetAndThenTheWorkerItself) {
  const fs::path savedFolder = fs::current_path();
  fs::current_path(sandbox.root());
  writeFileText(sandbox.path("target/sub/file.txt"), "x");
  EXPECT_EQ(runWorker({"-delete", "\"target/sub/file.txt\""}), 0);
  fs::current_path(savedFolder);
  EXPECT_FALSE(fs::exists(sandbox.path("target"))) << sandbox.logText();
  EXPECT_EQ(workerLines("Delete target/sub/file.txt success"), 1u);
  EXPECT_TRUE(fs::exists(programPath(kWorkerFile)));  // removed only after the run has ended
  EXPECT_TRUE(workerFileGone(10s));
}

TEST_F(RemovalProgramTest, RootCertificateWordsTakeNoLockAndReportFailure) {
  // Not one PEM certificate: whatever the trust stores do, the work fails.
  writeFileText(programPath("PenwrightRootCA.crt"), "not a certificate");
  UserMutex held = lockUserMutex(u"PenwrightWorker", 0);
  ASSERT_TRUE(held);
  EXPECT_EQ(runWorker({"-importRootCACert"}), 0);
  EXPECT_EQ(runWorker({"-REMOVEROOTCACERT"}), 0);
  EXPECT_EQ(workerLines("[Error] Import root CA failed ECC"), 1u) << sandbox.logText();
  EXPECT_EQ(workerLines("[Error] Remove root CA failed ECC"), 1u);
  EXPECT_EQ(workerLines("Get mutex lock time out"), 0u);
  EXPECT_TRUE(fs::exists(programPath(kWorkerFile)));
}

}  // namespace
