// The request gate, end to end over HTTPS: TLS versions, the Host rule, the
// caller's origin, the methods and content types it serves, and the body.
#include <ostream>
#include <string>
#include <vector>

#include "PenwrightUtil/Base64.h"

#include "service_fixture.h"

namespace servicetest {
namespace {

// markLog records where the shared service's log stands, so waitForLog(text, logStart_) and
// testLog look only at lines written during the current test.
class GateTest : public SharedServiceTest {};

// PenwrightClose without a SessionId is dispatched without opening a session:
// the answer is then exactly a fresh "SessionID".
const std::vector<std::pair<std::string, std::string>> kDispatchProbe = {{"FunctionName", "PenwrightClose"}};

// A refused request answers a single "result" value instead, so one value named SessionID tells a
// dispatch apart from a refusal.
bool wasDispatched(const CallResult& result) {
  return result.values && result.values->size() == 1 && result.hasValue("SessionID");
}

// --- TLS versions -----------------------------------------------------------

struct TlsCase {
  const char* name;
  long sslVersion;
  const char* cipherList;
  bool accepted;
  const char* logged;
};

void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }

// Minimum and maximum version in one CURLOPT_SSLVERSION value.
constexpr long tlsRange(long minimum, long maximum) { return minimum | maximum; }

class TlsVersionTest : public GateTest, public ::testing::WithParamInterface<TlsCase> {};

// Each case pins curl to a single TLS version; a served case must log the version agreed on, while
// a refused one must fail the handshake.
TEST_P(TlsVersionTest, OnlyTls12And13AreServed) {
  const TlsCase& c = GetParam();
  markLog();
  HttpRequest request;
  request.body = formBody(requestJson(kDispatchProbe));
  request.sslVersion = c.sslVersion;
  request.cipherList = c.cipherList;
  HttpReply reply = send(request);
  if (c.accepted) {
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(sandbox().waitForLog(c.logged, logStart_));
  } else {
    // The client offered the old version (security level 0), so the refusal
    // is the server's: its TLS layer ends the handshake and says so in the log.
    EXPECT_EQ(reply.code, CURLE_SSL_CONNECT_ERROR) << reply.error;
    EXPECT_TRUE(sandbox().waitForLog("handshake", logStart_));
    // Each served request writes a "Release Mode" line, so its absence shows the request never got
    // past the handshake.
    EXPECT_EQ(testLog().find("Release Mode"), std::string::npos);
  }
}

// The empty cipher list keeps curl's default; the logged text of the refused cases goes unused,
// since they look for "handshake" instead.
INSTANTIATE_TEST_SUITE_P(
    Versions, TlsVersionTest,
    ::testing::Values(
        TlsCase{"tls12", tlsRange(CURL_SSLVERSION_TLSv1_2, CURL_SSLVERSION_MAX_TLSv1_2), "", true, "TLS version: TLS 1.2"},
        TlsCase{"tls13", tlsRange(CURL_SSLVERSION_TLSv1_3, CURL_SSLVERSION_MAX_TLSv1_3), "", true, "TLS version: TLS 1.3"},
        TlsCase{"tls11", tlsRange(CURL_SSLVERSION_TLSv1_1, CURL_SSLVERSION_MAX_TLSv1_1), "DEFAULT:@SECLEVEL=0", false, ""},
        TlsCase{"tls10", tlsRange(CURL_SSLVERSION_TLSv1_0, CURL_SSLVERSION_MAX_TLSv1_0), "DEFAULT:@SECLEVEL=0", false, ""}),
    [](const ::testing::TestParamInfo<TlsCase>& info) { return std::string(info.param.name); });

// --- Host -------------------------------------------------------------------

struct HostCase {
  const char* name;
  const char* hostHeader;  // empty: curl's own "localhost:<port>"
  bool ipv6;
  bool local;
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

class HostTest : public GateTest, public ::testing::WithParamInterface<HostCase> {};

// A Host that does not pass is still answered with status 200 and the single value result 61904,
// not a closed connection.
TEST_P(HostTest, HostMustNameTheLocalMachineWithAPort) {
  const HostCase& c = GetParam();
  markLog();
  HttpRequest request;
  request.ipv6 = c.ipv6;
  if (c.hostHeader[0] != '\0') request.headers.push_back(std::string("Host: ") + c.hostHeader);
  request.body = formBody(requestJson(kDispatchProbe));
  CallResult result;
  result.reply = send(request);
  ASSERT_EQ(result.reply.code, CURLE_OK) << result.reply.error;
  result.values = decodeReply(result.reply.body);
  ASSERT_TRUE(result.values) << result.reply.body;
  EXPECT_EQ(result.reply.status, 200);
  if (c.local) {
    EXPECT_TRUE(wasDispatched(result)) << result.reply.body;
  } else {
    EXPECT_EQ(*result.values, (std::map<std::string, std::string>{{"result", "61904"}}));
    EXPECT_TRUE(sandbox().waitForLog("This connection is NOT from localhost", logStart_));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostTest,
    ::testing::Values(HostCase{"localhost_with_port", "", false, true},
                      HostCase{"localhost_with_port_over_ipv6", "", true, true},
                      HostCase{"loopback_address_with_port", "127.0.0.1:56485", false, true},
                      HostCase{"bracketed_ipv6_loopback_on_ipv6_listener", "[::1]:56485", true, false},
                      HostCase{"localhost_without_colon", "localhost", false, false},
                      HostCase{"upper_case_localhost", "LOCALHOST:56485", false, false},
                      HostCase{"name_that_only_starts_with_localhost", "localhost.example.com:56485", false, false},
                      HostCase{"foreign_name", "page.example:56485", false, false}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// --- Origin and Referer -----------------------------------------------------

struct OriginCase {
  const char* name;
  std::vector<std::string> headers;
  const char* result;  // empty: dispatched
  const char* allowOrigin;  // expected Access-Control-Allow-Origin, empty: none
  const char* logged;
};

void PrintTo(const OriginCase& c, std::ostream* out) { *out << c.name; }

class OriginTest : public GateTest, public ::testing::WithParamInterface<OriginCase> {};

// call sends the probe with the case's extra headers. A missing Origin is logged as "(null)" and
// dispatched with no allow header, and an Origin whose scheme is not a web one is dispatched
// without an allow header as well.
TEST_P(OriginTest, OriginComesFromOriginElseFromReferer) {
  const OriginCase& c = GetParam();
  markLog();
  CallResult result = call(kDispatchProbe, c.headers);
  ASSERT_EQ(result.reply.code, CURLE_OK) << result.reply.error;
  ASSERT_TRUE(result.values) << result.reply.body;
  if (c.result[0] == '\0') {
    EXPECT_TRUE(wasDispatched(result)) << result.reply.body;
  } else {
    EXPECT_EQ(*result.values, (std::map<std::string, std::string>{{"result", c.result}}));
  }
  if (c.allowOrigin[0] == '\0') {
    EXPECT_FALSE(result.reply.has("access-control-allow-origin")) << result.reply.header("access-control-allow-origin");
  } else {
    EXPECT_EQ(result.reply.header("access-control-allow-origin"), c.allowOrigin);
  }
  EXPECT_TRUE(sandbox().waitForLog(c.logged, logStart_)) << c.logged;
}

INSTANTIATE_TEST_SUITE_P(
    Origins, OriginTest,
    ::testing::Values(
        OriginCase{"https_origin_is_echoed", {"Origin: https://page.example"}, "", "https://page.example",
                   "Origin: https://page.example"},
        OriginCase{"no_origin_dispatches_as_null_text", {}, "", "", "Origin: (null)"},
        OriginCase{"non_web_origin_gets_no_allow_header", {"Origin: chrome-extension://abcdef"}, "", "",
                   "Origin: chrome-extension://abcdef"},
        OriginCase{"null_origin_takes_scheme_host_port_of_referer",
                   {"Origin: null", "Referer: https://page.example:8443/dir/page"}, "", "https://page.example:8443",
                   "New Origin: https://page.example:8443"},
        OriginCase{"null_origin_and_null_referer", {"Origin: null", "Referer: null"}, "61012", "",
                   "Extract origin from referer: Fail"},
        OriginCase{"null_origin_without_referer", {"Origin: null"}, "61012", "", "Empty Referer: (null)"},
        OriginCase{"null_origin_and_referer_of_two_pieces", {"Origin: null", "Referer: page.example/x"}, "61012", "",
                   "UrlList error: "}),
    [](const ::testing::TestParamInfo<OriginCase>& info) { return std::string(info.param.name); });

TEST_F(GateTest, QueryArgumentsDoNotStandInForHeaders) {
  HttpRequest request;
  // Every argument here names a header, yet the gate reads headers only.
  request.query = "?host=localhost:56485&origin=https://q.example&referer=https://q.example:1/a/b&Origin=x";
  request.headers = {"Host: [::1]:56485"};
  request.body = formBody(requestJson(kDispatchProbe));
  HttpReply reply = send(request);
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  // The Host header is still the IPv6 loopback, so the query's host does not save the request.
  EXPECT_EQ(decodeReply(reply.body), (std::map<std::string, std::string>{{"result", "61904"}}));
  EXPECT_FALSE(reply.has("access-control-allow-origin"));

  // Setting new headers drops the Host override, so this refusal comes from the origin rule: the
  // query's referer does not stand in for the missing one.
  request.headers = {"Origin: null"};
  reply = send(request);
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  EXPECT_EQ(decodeReply(reply.body), (std::map<std::string, std::string>{{"result", "61012"}}));
}

// --- Methods and content types ---------------------------------------------

TEST_F(GateTest, PreflightForPrivateNetworkPostGets204WithItsHeaders) {
  // A preflight is served only when it asks for POST and the private-network header is exactly
  // "true"; it gets 204 with an empty body, a max-age of 30 and no x-xss-protection header.
  HttpRequest request;
  request.method = "OPTIONS";
  request.headers = {"Origin: https://page.example", "Access-Control-Request-Method: POST",
                     "Access-Control-Request-Private-Network: true"};
  HttpReply reply = send(request);
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  EXPECT_EQ(reply.status, 204);
  EXPECT_TRUE(reply.body.empty());
  EXPECT_EQ(reply.header("access-control-allow-methods"), "POST");
  EXPECT_EQ(reply.header("access-control-allow-private-network"), "true");
  EXPECT_EQ(reply.header("access-control-max-age"), "30");
  EXPECT_EQ(reply.header("access-control-allow-origin"), "https://page.example");
  EXPECT_FALSE(reply.has("x-xss-protection"));
}

struct RefusedCase {
  const char* name;
  const char* method;
  std::vector<std::string> headers;
  const char* contentType;
  const char* logged;  // empty: the gate writes no line
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedTest : public GateTest, public ::testing::WithParamInterface<RefusedCase> {};

// A refused request gets its connection closed with no HTTP answer at all, which curl reports as
// CURLE_GOT_NOTHING; the follow-up call then shows the service still serves.
TEST_P(RefusedTest, ConnectionIsClosedWithoutAResponse) {
  const RefusedCase& c = GetParam();
  markLog();
  HttpRequest request;
  request.method = c.method;
  request.headers = c.headers;
  request.contentType = c.contentType;
  if (request.method == "POST") request.body = formBody(requestJson(kDispatchProbe));
  HttpReply reply = send(request);
  EXPECT_EQ(reply.code, CURLE_GOT_NOTHING) << reply.error << " status " << reply.status;
  // A later request shows the service still serves.
  CallResult after = call(kDispatchProbe);
  EXPECT_TRUE(wasDispatched(after)) << after.reply.error;
  std::string log = testLog();
  if (c.logged[0] != '\0') {
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged;
  } else {
    EXPECT_EQ(log.find("Request method error: "), std::string::npos);
    // A POST with the wrong content type is dropped before the gate writes anything, so the single
    // "Release Mode" line is the follow-up request's.
    EXPECT_EQ(countOf(log, "Release Mode"), 1u);  // only the later request's
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedTest,
    ::testing::Values(
        RefusedCase{"options_without_private_network_header", "OPTIONS", {"Access-Control-Request-Method: POST"}, "",
                    "Request method error: OPTIONS"},
        RefusedCase{"options_with_private_network_not_exactly_true", "OPTIONS",
                    {"Access-Control-Request-Method: POST", "Access-Control-Request-Private-Network: TRUE"}, "",
                    "Request method error: OPTIONS"},
        RefusedCase{"options_asking_for_another_method", "OPTIONS",
                    {"Access-Control-Request-Method: PUT", "Access-Control-Request-Private-Network: true"}, "",
                    "Request method error: OPTIONS"},
        RefusedCase{"get", "GET", {}, "", "Request method error: GET"},
        RefusedCase{"post_as_plain_text", "POST", {}, "text/plain", ""},
        RefusedCase{"post_as_json", "POST", {}, "application/json", ""}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// --- Body -------------------------------------------------------------------

TEST_F(GateTest, MultipartFormIsReadLikeAnUrlencodedOne) {
  // A multipart field named Parameter holding the base64 of the JSON is read the same way as the
  // urlencoded form.
  std::string json = requestJson(kDispatchProbe);
  SecureText encoded = base64Encode(json.data(), json.size());
  HttpRequest request;
  request.multipartField = std::make_pair(std::string("Parameter"), std::string(encoded.view()));
  HttpReply reply = send(request);
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  auto values = decodeReply(reply.body);
  ASSERT_TRUE(values) << reply.body;
  EXPECT_EQ(values->count("SessionID"), 1u) << reply.body;
}

TEST_F(GateTest, ParameterPiecesAreJoinedInOrderAndOtherFieldsIgnored) {
  std::string json = requestJson(kDispatchProbe);
  SecureText encoded = base64Encode(json.data(), json.size());
  std::string text(encoded.view());
  size_t half = text.size() / 2;
  HttpRequest request;
  // A 100-character text would go as two Parameter fields of 50 each, joined back in order;
  // "parameter" differs in case and, like "other", is skipped, or "junk" would spoil the base64.
  // formEscape keeps the '+', '/' and '=' of base64 from being changed by form decoding.
  request.body = "other=x&Parameter=" + formEscape(text.substr(0, half)) + "&parameter=junk&Parameter=" +
                 formEscape(text.substr(half));
  HttpReply reply = send(request);
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  auto values = decodeReply(reply.body);
  ASSERT_TRUE(values) << reply.body;
  EXPECT_EQ(values->count("SessionID"), 1u) << reply.body;
}

TEST_F(GateTest, BodyThatIsNotBase64JsonGetsAnEmptyMap) {
  markLog();
  HttpRequest request;
  request.body = "Parameter=not%20json%20at%20all";
  HttpReply reply = send(request);
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  EXPECT_EQ(reply.status, 200);
  // A value that cannot be decoded still gets status 200, with an empty JSON object as the body.
  EXPECT_EQ(reply.body, "{}");
  EXPECT_TRUE(sandbox().waitForLog("Memory allocate fail at file: Penwright", logStart_));
}

TEST_F(GateTest, LargeBodyUnderTheLimitIsServed) {
  // 3 << 20 is 3 MiB of padding, which base64 grows to about 4 MiB, well under the limit tested
  // next.
  std::string padding(3 << 20, 'A');
  CallResult result = call({{"FunctionName", "PenwrightClose"}, {"padding", padding}});
  ASSERT_EQ(result.reply.code, CURLE_OK) << result.reply.error;
  EXPECT_TRUE(wasDispatched(result)) << result.reply.body.substr(0, 200);
}

TEST_F(GateTest, BodyOverTheLimitIsAnsweredLikeABodyThatDoesNotParse) {
  markLog();
  HttpRequest request;
  // (16 << 20) + 1 is 16,777,217 bytes, one past 16 MiB in the value alone; the whole body is ten
  // bytes longer because of "Parameter=".
  request.body = "Parameter=" + std::string((16 << 20) + 1, 'A');
  HttpReply reply = send(request);
  ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{}");
  EXPECT_TRUE(sandbox().waitForLog("Request body over the size limit", logStart_));
  // The connection and the service still serve.
  EXPECT_TRUE(wasDispatched(call(kDispatchProbe)));
}

// --- Listeners --------------------------------------------------------------

TEST_F(GateTest, AllSixListenersServe) {
  // Each port in kPorts is tried over IPv4 and IPv6, and a failure names the port and family.
  for (uint16_t port : kPorts) {
    for (bool ipv6 : {false, true}) {
      HttpRequest request;
      request.port = port;
      request.ipv6 = ipv6;
      request.body = formBody(requestJson(kDispatchProbe));
      HttpReply reply = send(request);
      ASSERT_EQ(reply.code, CURLE_OK) << port << (ipv6 ? " ipv6 " : " ipv4 ") << reply.error;
      EXPECT_EQ(reply.status, 200);
    }
  }
}

TEST_F(GateTest, Ipv4ListenerRefusesAPeerOtherThan127001) {
  markLog();
  HttpRequest request;
  request.sourceAddress = "127.0.0.2";
  request.body = formBody(requestJson(kDispatchProbe));
  HttpReply reply = send(request);
  EXPECT_NE(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 0);
  EXPECT_TRUE(sandbox().waitForLog("Illegal connection ip: 127.0.0.2", logStart_));
  EXPECT_EQ(testLog().find("Release Mode"), std::string::npos);
}

}  // namespace
}  // namespace servicetest
