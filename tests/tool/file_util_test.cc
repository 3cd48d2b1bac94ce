#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "PenwrightUtil/FileUtil.h"
#include "PenwrightUtil/Text.h"
#include "tool_sandbox.h"

namespace fs = std::filesystem;

namespace {

std::u16string wide(const std::string& text) { return utf8ToUtf16(text); }

TEST(FileUtil, FileIsPresent) {
  ToolSandbox box;
  writeFileText(box.path("present"), "x");
  EXPECT_TRUE(fileIsPresent(wide(box.path("present")).c_str()));
  EXPECT_FALSE(fileIsPresent(wide(box.path("absent")).c_str()));
  EXPECT_FALSE(fileIsPresent(wide(box.path("no/such/folder/file")).c_str()));
  EXPECT_FALSE(fileIsPresent(nullptr));
}

TEST(FileUtil, WriteThenReadText) {
  ToolSandbox box;
  std::u16string path = wide(box.path("settings"));
  std::string text = "isScreenShot=true\nsilentmode=false\nautocheckupdate=true\n";
  ASSERT_TRUE(writeTextFile(path.c_str(), text.c_str()));
  EXPECT_EQ(readTextFile(path.c_str()), text);
  ASSERT_TRUE(writeTextFile(path.c_str(), "short"));  // replaces, not appends
  EXPECT_EQ(readTextFile(path.c_str()), "short");
  struct stat info {};
  ASSERT_EQ(::stat(box.path("settings").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);  // private to the user
}

TEST(FileUtil, WriteTextFileRefusals) {
  ToolSandbox box;
  EXPECT_FALSE(writeTextFile(nullptr, "x"));
  EXPECT_FALSE(writeTextFile(u"", "x"));
  EXPECT_FALSE(writeTextFile(wide(box.path("f")).c_str(), nullptr));
  EXPECT_FALSE(writeTextFile(wide(box.path("no/such/folder/f")).c_str(), "x"));
}

TEST(FileUtil, ReadTextFileCases) {
  ToolSandbox box;
  std::string big;
  for (int i = 0; i < 300; ++i) big += "line " + std::to_string(i) + "\n";  // well past one 511-byte piece
  writeFileText(box.path("big"), big);
  EXPECT_EQ(readTextFile(wide(box.path("big")).c_str()), big);
  writeFileText(box.path("crlf"), "1.0.23\r\nsecond\r\n");
  EXPECT_EQ(readTextFile(wide(box.path("crlf")).c_str()), "1.0.23\nsecond\n");
  writeFileText(box.path("empty"), "");
  EXPECT_EQ(readTextFile(wide(box.path("empty")).c_str()), std::nullopt);
  EXPECT_FALSE(box.logged("Read file pointer is null"));
  EXPECT_EQ(readTextFile(wide(box.path("absent")).c_str()), std::nullopt);
  EXPECT_TRUE(box.logged("[Warning] Read file pointer is null"));
  EXPECT_EQ(readTextFile(nullptr), std::nullopt);
  EXPECT_TRUE(box.logged("[Error] Parameter inputPath is null at Tool:"));
}

TEST(FileUtil, CopyFileWideNeverOverwrites) {
  ToolSandbox box;
  writeFileText(box.path("source"), "new adapter");
  writeFileText(box.path("target"), "old adapter");
  EXPECT_FALSE(copyFileWide(wide(box.path("source")).c_str(), wide(box.path("target")).c_str()));
  EXPECT_EQ(readFileText(box.path("target")), "old adapter");
  EXPECT_TRUE(box.logged("[Error] Copyfile failed: File exists"));

  EXPECT_TRUE(copyFileWide(wide(box.path("source")).c_str(), wide(box.path("copy")).c_str()));
  EXPECT_EQ(readFileText(box.path("copy")), "new adapter");
  EXPECT_FALSE(copyFileWide(wide(box.path("absent")).c_str(), wide(box.path("copy2")).c_str()));
  EXPECT_TRUE(box.logged("Copyfile failed: No such file or directory"));
}

TEST(FileUtil, ParseCertJoinsLines) {
  ToolSandbox box;
  writeFileText(box.path("unix.pem"), "-----BEGIN CERTIFICATE-----\nMIIB\nAAAA\n-----END CERTIFICATE-----\n");
  writeFileText(box.path("dos.pem"), "-----BEGIN CERTIFICATE-----\r\nMIIB\r\nAAAA\r\n-----END CERTIFICATE-----\r\n");
  writeFileText(box.path("flat.pem"), "-----BEGIN CERTIFICATE-----MIIBAAAA-----END CERTIFICATE-----");
  const std::string joined = "-----BEGIN CERTIFICATE-----MIIBAAAA-----END CERTIFICATE-----";
  for (const char* name : {"unix.pem", "dos.pem", "flat.pem"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PenwrightParseCert(wide(box.path(name)).c_str()), joined);
  }
  EXPECT_TRUE(box.logged("[Normal] PenwrightParseCert cert: " + joined));
  writeFileText(box.path("empty.pem"), "");
  EXPECT_EQ(PenwrightParseCert(wide(box.path("empty.pem")).c_str()), "");
  EXPECT_EQ(PenwrightParseCert(wide(box.path("absent.pem")).c_str()), std::nullopt);
  EXPECT_EQ(PenwrightParseCert(nullptr), std::nullopt);
}

}  // namespace
