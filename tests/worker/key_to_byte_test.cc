// The key file to byte array aid: the line it builds and the "Cert.h" it
// appends to in the current folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PenwrightWorker/KeyToByte.h"
#include "test_sandbox.h"
#include "work_folder_fixture.h"

namespace {

namespace fs = std::filesystem;
using penwright_test::readFileText;
using penwright_test::writeFileText;

TEST(KeyBytesLineTest, RsaOrEcPrefixThenEveryByteInUpperCaseHex) {
  EXPECT_EQ(worker::keyBytesLine("server_RSA.pem", "--"), "byte RSAKey[] = { 0x2D, 0x2D};");
  EXPECT_EQ(worker::keyBytesLine("server_EC.pem", "--"), "byte ECKey[] = { 0x2D, 0x2D};");
  // "_RSA." must appear as such; RSA elsewhere in the name is not enough.
  EXPECT_EQ(worker::keyBytesLine("RSA_key.pem", "A"), "byte ECKey[] = { 0x41};");
  // Unsigned values, no leading zeros.
  EXPECT_EQ(worker::keyBytesLine("k_RSA.der", std::string("\x00\x0a\xff\x80", 4)),
            "byte RSAKey[] = { 0x0, 0xA, 0xFF, 0x80};");
  EXPECT_EQ(worker::keyBytesLine("k_RSA.der", ""), "");
}

using KeyToByteTest = worker_test::WorkFolderTest;

TEST_F(KeyToByteTest, AppendsOneLinePerRunToCertHeaderInTheCurrentFolder) {
  const std::string rsaKey = sandbox.path("keys/server_RSA.pem");
  writeFileText(rsaKey, "--\r\nA");
  const std::string ecKey = sandbox.path("keys/server_EC.pem");
  writeFileText(ecKey, "-");

  worker::runKeyToByte("-KeyToByte " + rsaKey);
  worker::runKeyToByte("-KeyToByte " + ecKey);

  // Line ends of the key are read as "\n"; no line end is added between runs.
  EXPECT_EQ(readFileText(sandbox.path("work/Cert.h")),
            "byte RSAKey[] = { 0x2D, 0x2D, 0xA, 0x41};byte ECKey[] = { 0x2D};");
  EXPECT_EQ(sandbox.logCount("KeyToByte area"), 2u);
  EXPECT_EQ(sandbox.logCount("FileName: " + rsaKey), 1u);
}

TEST_F(KeyToByteTest, AKeyFileThatCannotBeReadWritesNothing) {
  worker::runKeyToByte("-KeyToByte " + sandbox.path("keys/missing_RSA.pem"));
  EXPECT_FALSE(fs::exists(sandbox.path("work/Cert.h")));
  EXPECT_EQ(sandbox.logCount("KeyToByte: Key file not read, nothing written"), 1u) << sandbox.logText();
}

}  // namespace
