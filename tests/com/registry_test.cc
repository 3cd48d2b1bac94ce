/*
 * Tests com::registeredLibraryPath, which maps a class ID to a library path through a file named
 * by the braced GUID, looked for in a user folder and then in a machine folder. The fixture writes
 * such files with chosen contents and permissions. The tests fix which files count: the first line
 * names the library, and the user file wins. User files that are group- or other-writable, a
 * symlink, or one naming a relative path or a non-regular file are passed over, leaving the
 * machine file to answer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "com/runtime.h"
#include "test_sandbox.h"
#include "tests/com/test_component.h"

namespace {

using penwright_test::TestSandbox;

class Registry : public ::testing::Test {
 protected:
  std::string userFile() const { return com::userRegistryDirectory() + "/" + com::guidToString(CLSID_TestComponent); }
  std::string machineFile() const {
    return com::machineRegistryDirectory() + "/" + com::guidToString(CLSID_TestComponent);
  }
  // A library file to name: any regular file will do for the lookup.
  std::string library(const std::string& name) const {
    std::string path = sandbox_.path(name);
    penwright_test::writeFileText(path, "not really a library");
    return path;
  }
  // chmod runs after the write, so the file ends with exactly the mode the case asks for, whatever
  // permissions the write left.
  static void registerAt(const std::string& file, const std::string& content, mode_t mode = 0600) {
    penwright_test::writeFileText(file, content);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
  }
  std::optional<std::string> lookup() const { return com::registeredLibraryPath(CLSID_TestComponent); }

  // The registry directories resolve under this sandbox's etc and home folders, as
  // FoldersLiveInTheSandbox checks.
  TestSandbox sandbox_{{.tag = "com-registry", .folders = {"etc", "home"}, .privateRun = false, .logName = {}}};
};

TEST_F(Registry, FoldersLiveInTheSandbox) {
  EXPECT_EQ(com::userRegistryDirectory(), sandbox_.path("home/.config/ORBIXKESTRELPenwright/com"));
  EXPECT_EQ(com::machineRegistryDirectory(), sandbox_.path("etc/ORBIXKESTRELPenwright/com"));
}

TEST_F(Registry, MissingClassIsNotRegistered) { EXPECT_FALSE(lookup().has_value()); }

TEST_F(Registry, FirstLineNamesTheLibrary) {
  std::string path = library("component.so");
  // Only the text before the first line break counts, whether that break is \n or \r\n or there is
  // none.
  registerAt(userFile(), path + "\nanything after the first line\n");
  EXPECT_EQ(lookup(), path);
  registerAt(userFile(), path + "\r\n");
  EXPECT_EQ(lookup(), path);
  registerAt(userFile(), path);
  EXPECT_EQ(lookup(), path);
}

TEST_F(Registry, UserFileComesBeforeMachineFile) {
  std::string user = library("user.so");
  std::string machine = library("machine.so");
  registerAt(machineFile(), machine + "\n");
  EXPECT_EQ(lookup(), machine);
  registerAt(userFile(), user + "\n");
  EXPECT_EQ(lookup(), user);
}

TEST_F(Registry, FilesOthersCanChangeDoNotCount) {
  std::string user = library("user.so");
  std::string machine = library("machine.so");
  // 0620 and 0660 let the group write, and 0602 and 0666 let others write; each of these makes the
  // user file be ignored.
  for (mode_t mode : {0620, 0602, 0666, 0660}) {
    registerAt(userFile(), user + "\n", mode);
    EXPECT_FALSE(lookup().has_value()) << std::oct << mode;
  }
  // An untrusted user file leaves the lookup to the machine folder.
  registerAt(machineFile(), machine + "\n", 0644);
  EXPECT_EQ(lookup(), machine);
  registerAt(userFile(), user + "\n", 0644);  // readable by others is fine
  EXPECT_EQ(lookup(), user);
}

TEST_F(Registry, OnlyAbsolutePathsOfRegularFilesCount) {
  std::string machine = library("machine.so");
  registerAt(machineFile(), machine + "\n");
  // Relative names, a folder, a missing file, an empty name and a path placed on the second line
  // each make the user file not count, so the machine file answers.
  for (const std::string& named : {std::string("component.so"), std::string("./component.so"), sandbox_.path("home"),
                                   sandbox_.path("missing.so"), std::string(""), std::string("\n") + machine}) {
    registerAt(userFile(), named + "\n");
    EXPECT_EQ(lookup(), machine) << "'" << named << "'";
  }
  ::unlink(machineFile().c_str());
  // With the machine file gone, a rejected user file leaves nothing to find, so the lookup is
  // empty rather than returning the bad name.
  registerAt(userFile(), "relative.so\n");
  EXPECT_FALSE(lookup().has_value());
}

TEST_F(Registry, LinkedRegistryFileDoesNotCount) {
  std::string target = sandbox_.path("elsewhere");
  registerAt(target, library("component.so") + "\n");
  penwright_test::writeFileText(userFile(), "");
  ::unlink(userFile().c_str());
  // The link points at a file naming a valid absolute library path, so the link itself is the only
  // reason the lookup fails.
  ASSERT_EQ(::symlink(target.c_str(), userFile().c_str()), 0);
  EXPECT_FALSE(lookup().has_value());
}

}  // namespace
