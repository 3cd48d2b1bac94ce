// The response writer, end to end: the headers and body of a normal answer
// and the Keep-Alive header.
#include <ostream>
#include <string>
#include <vector>

#include "PenwrightUtil/Base64.h"
#include "service_fixture.h"

namespace servicetest {
namespace {

// Every case in this suite talks to the one service process that SharedServiceTest starts before
// the suite's first test.
class ResponseTest : public SharedServiceTest {};

TEST_F(ResponseTest, AnswerIsJsonOfBase64ValuesWithTheProtectionHeader) {
  // A close without a session id still answers a freshly issued SessionID. The Origin header is
  // sent so that the reply has to echo it back in access-control-allow-origin.
  CallResult result = call({{"FunctionName", "PenwrightClose"}}, {"Origin: https://page.example"});
  ASSERT_EQ(result.reply.code, CURLE_OK) << result.reply.error;
  EXPECT_EQ(result.reply.status, 200);
  EXPECT_EQ(result.reply.header("x-xss-protection"), "1; mode=block");
  EXPECT_EQ(result.reply.header("access-control-allow-origin"), "https://page.example");
  // The reply must carry no Content-Type and no allowed-methods header, even though it answers a
  // cross-origin request.
  EXPECT_FALSE(result.reply.has("content-type"));
  EXPECT_FALSE(result.reply.has("access-control-allow-methods"));
  // {"SessionID": "<Base64 of the id>"}
  ASSERT_TRUE(result.values) << result.reply.body;
  // result.value gives the decoded id, so it is encoded again here to rebuild the exact body the
  // service should have sent.
  std::string id = result.value("SessionID");
  SecureText encoded = base64Encode(id.data(), id.size());
  std::string compact = result.reply.body;
  // Spaces are stripped so that the service's JSON spacing does not matter. Base64 text contains
  // no spaces, so the value itself is unchanged.
  std::erase(compact, ' ');
  EXPECT_EQ(compact, "{\"SessionID\":\"" + std::string(encoded.view()) + "\"}");
}

struct KeepAliveCase {
  const char* name;
  // keepAlive is true when the reply must carry the Keep-Alive header.
  const char* connectionHeader;  // empty: none sent
  bool keepAlive;
};

// PrintTo makes gtest show a case by its name instead of dumping the struct's bytes.
void PrintTo(const KeepAliveCase& c, std::ostream* out) { *out << c.name; }

class KeepAliveTest : public ResponseTest, public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(KeepAliveTest, KeepAliveHeaderFollowsTheRequestsConnectionHeader) {
  const KeepAliveCase& c = GetParam();
  std::vector<std::string> headers;
  // An empty connectionHeader sends no Connection header at all, which checks the service's
  // default.
  if (c.connectionHeader[0] != '\0') headers.push_back(std::string("Connection: ") + c.connectionHeader);
  CallResult result = call({{"FunctionName", "PenwrightClose"}}, headers);
  ASSERT_EQ(result.reply.code, CURLE_OK) << result.reply.error;
  if (c.keepAlive) {
    EXPECT_EQ(result.reply.header("keep-alive"), "timeout=15, max=100");
  } else {
    // On failure, the unexpected header value is printed.
    EXPECT_FALSE(result.reply.has("keep-alive")) << result.reply.header("keep-alive");
  }
}

INSTANTIATE_TEST_SUITE_P(Connections, KeepAliveTest,
                         ::testing::Values(KeepAliveCase{"keep_alive", "keep-alive", true},
                                           KeepAliveCase{"keep_alive_any_case", "Keep-Alive", true},
                                           KeepAliveCase{"close", "close", false},
                                           KeepAliveCase{"none", "", false}),
                         [](const ::testing::TestParamInfo<KeepAliveCase>& info) {
                           // Each name becomes the suffix of the test name, for example
                           // Connections/KeepAliveTest.…/keep_alive, so it may hold only letters,
                           // digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace servicetest
