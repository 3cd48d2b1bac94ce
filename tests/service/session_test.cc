// Sessions and built-in functions as a page sees them: Echo, Close, Release,
// ForceRelease, browser mode, adapter calls, eviction and the value store.
#include <filesystem>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include "service_fixture.h"

namespace servicetest {
namespace {

namespace fs = std::filesystem;

// Cases share one service, so sessions left open by earlier cases stay in the table. The checks
// therefore compare copy counts before and after a call rather than absolute values.
class SessionTest : public SharedServiceTest {
 protected:
  // Opens a session with Echo; its issued id.
  std::string openSession(const std::vector<std::pair<std::string, std::string>>& extra = {},
                          const std::vector<std::string>& headers = {}) {
    // The extra pairs go after the new-session pairs, for example PenwrightMode on the opening
    // Echo.
    auto pairs = newSessionPairs("PenwrightEcho");
    pairs.insert(pairs.end(), extra.begin(), extra.end());
    CallResult result = call(pairs, headers);
    // EXPECT rather than ASSERT lets the helper still return an id, possibly empty, which callers
    // check themselves.
    EXPECT_EQ(result.reply.code, CURLE_OK) << result.reply.error;
    EXPECT_EQ(result.value("result"), "0") << result.reply.body;
    return result.value("SessionID");
  }

  // Adapter copies present in the session folders.
  size_t sessionCopies() {
    size_t count = 0;
    // fs::exists adds 0 or 1 for each of the 32 session folders, indexed 0 to 31.
    for (int i = 0; i < 32; ++i) count += fs::exists(sandbox().sessionCopy(i));
    return count;
  }
};

TEST_F(SessionTest, EchoOpensASessionAndAnswersItsIdAndVersions) {
  size_t before = sessionCopies();
  CallResult result = call(newSessionPairs("PenwrightEcho"));
  ASSERT_EQ(result.reply.code, CURLE_OK) << result.reply.error;
  ASSERT_TRUE(result.values) << result.reply.body;
  // An issued id is eight digits or capital letters followed by _SID.
  EXPECT_TRUE(std::regex_match(result.value("SessionID"), std::regex("[0-9A-Z]{8}_SID"))) << result.value("SessionID");
  EXPECT_EQ(result.value("ServerVersion"), "1.0.23.1214");
  EXPECT_EQ(result.value("LibVersion"), "1,1,22,718");
  EXPECT_EQ(result.value("result"), "0");
  // Opening a session adds exactly one adapter copy.
  EXPECT_EQ(sessionCopies(), before + 1);

  // The same session again: the version keys, no new id.
  CallResult again = call({{"FunctionName", "Echo"}, {"SessionId", result.value("SessionID")}});
  ASSERT_TRUE(again.values) << again.reply.body;
  // An Echo on a known session issues no new id.
  EXPECT_FALSE(again.hasValue("SessionID"));
  EXPECT_EQ(again.value("LibVersion"), "1,1,22,718");
  EXPECT_EQ(again.value("result"), "0");
}

TEST_F(SessionTest, OtherFunctionsGoToTheSessionsAdapter) {
  std::string id = openSession();
  CallResult result = call({{"FunctionName", "SomeAdapterFunction"}, {"SessionId", id}});
  ASSERT_TRUE(result.values) << result.reply.body;
  // The fixture adapter answers with the function's name as "result" and no other key.
  EXPECT_EQ(*result.values, (std::map<std::string, std::string>{{"result", "SomeAdapterFunction"}}));

  // A new caller whose first request is an adapter function: the session is
  // opened, then the function runs in it.
  CallResult first = call(newSessionPairs("FirstCall"));
  ASSERT_TRUE(first.values) << first.reply.body;
  EXPECT_TRUE(first.hasValue("SessionID"));
  EXPECT_EQ(first.value("result"), "FirstCall");
}

TEST_F(SessionTest, UnknownSessionIdOpensASessionUnderThatId) {
  auto pairs = newSessionPairs("PenwrightEcho");
  // Because the page supplied an unknown id, the session is opened under it and the reply carries
  // no SessionID. The second Echo then finds that session by the same id.
  pairs.push_back({"SessionId", "KNOWNNOT_SID"});
  CallResult result = call(pairs);
  ASSERT_TRUE(result.values) << result.reply.body;
  EXPECT_FALSE(result.hasValue("SessionID"));
  EXPECT_EQ(result.value("result"), "0");
  CallResult again = call({{"FunctionName", "Echo"}, {"SessionId", "KNOWNNOT_SID"}});
  EXPECT_EQ(again.value("LibVersion"), "1,1,22,718");
}

struct CloseCase {
  const char* name;
  bool browserMode;
  const char* function;
  // released is true when the call itself must release the session.
  bool released;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class CloseTest : public SessionTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, ClosingFunctionsReleaseUnlessBrowserModeKeepsTheSession) {
  const CloseCase& c = GetParam();
  std::string id = c.browserMode ? openSession({{"PenwrightMode", "true"}}) : openSession();
  ASSERT_FALSE(id.empty());
  size_t copies = sessionCopies();
  // Marking the log here limits testLog to the lines written for this one call.
  markLog();
  CallResult result = call({{"FunctionName", c.function}, {"SessionId", id}});
  ASSERT_EQ(result.reply.code, CURLE_OK) << result.reply.error;
  // Every closing function answers an empty map, whether or not it released.
  EXPECT_EQ(result.reply.body, "{}");
  std::string log = testLog();
  if (c.released) {
    EXPECT_NE(log.find("Release Session id: " + id), std::string::npos);
    // A release removes that session's adapter copy.
    EXPECT_EQ(sessionCopies(), copies - 1);
  } else {
    EXPECT_NE(log.find("[Browser mode] Skip release process"), std::string::npos);
    EXPECT_EQ(log.find("Release Session id: "), std::string::npos);
    EXPECT_EQ(sessionCopies(), copies);
    // ForceRelease still releases it.
    call({{"FunctionName", "PenwrightForceRelease"}, {"SessionId", id}});
    EXPECT_NE(testLog().find("Release Session id: " + id), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Functions, CloseTest,
    ::testing::Values(CloseCase{"close", false, "PenwrightClose", true},
                      CloseCase{"release", false, "PenwrightRelease", true},
                      CloseCase{"force_release", false, "PenwrightForceRelease", true},
                      CloseCase{"browser_mode_close", true, "PenwrightClose", false},
                      CloseCase{"browser_mode_release", true, "PenwrightRelease", false},
                      CloseCase{"browser_mode_force_release", true, "PenwrightForceRelease", true}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// A close with no session id answers only a new SessionID, releases nothing and creates no session
// folder.
TEST_F(SessionTest, CloseWithoutSessionOpensNothing) {
  size_t copies = sessionCopies();
  markLog();
  CallResult result = call({{"FunctionName", "PenwrightClose"}});
  ASSERT_TRUE(result.values) << result.reply.body;
  EXPECT_EQ(result.values->size(), 1u);
  EXPECT_TRUE(result.hasValue("SessionID"));
  EXPECT_NE(testLog().find("No specific adapter to release"), std::string::npos);
  EXPECT_EQ(sessionCopies(), copies);
}

TEST_F(SessionTest, ThirtyThirdSessionEvictsTheOldest) {
  std::vector<std::string> ids;
  // After these 32 opens, every slot holds an adapter copy.
  for (int i = 0; i < 32; ++i) ids.push_back(openSession());
  EXPECT_EQ(sessionCopies(), 32u);
  markLog();
  std::string newest = openSession();
  ASSERT_FALSE(newest.empty());
  std::string log = testLog();
  EXPECT_NE(log.find("Penwright slot is full, release the oldest one"), std::string::npos);
  // The 33rd open releases exactly one session, the first one opened here, and reuses its slot, so
  // the copy count stays at 32.
  EXPECT_NE(log.find("Release Session id: " + ids.front()), std::string::npos);
  EXPECT_EQ(countOf(log, "Release Session id: "), 1u);
  EXPECT_EQ(sessionCopies(), 32u);
  // The second oldest is still open.
  markLog();
  CallResult second = call({{"FunctionName", "Echo"}, {"SessionId", ids[1]}});
  EXPECT_EQ(second.value("result"), "0");
  // "Find the loaded adapter" shows that the Echo reached the still-open session rather than
  // opening a new one.
  EXPECT_NE(testLog().find("Find the loaded adapter"), std::string::npos);
}

TEST_F(SessionTest, StoredValueIsReadOnlyByTheOriginsItNames) {
  const std::vector<std::string> pageA = {"Origin: https://a.example"};
  const std::vector<std::string> pageB = {"Origin: https://b.example"};
  std::string id = openSession({}, pageA);
  // The value is stored under channel "shared" with a.example as its only allowed domain.
  CallResult stored = call({{"FunctionName", "setPenwrightValue"}, {"SessionId", id}, {"channel", "shared"},
                            {"domain_list", "a.example"}, {"value", "value-of-a"}, {"timeout", "0"}},
                           pageA);
  EXPECT_EQ(stored.value("result"), "0") << stored.reply.body;

  CallResult readA = call({{"FunctionName", "getPenwrightValue"}, {"SessionId", id}, {"channel", "shared"}}, pageA);
  EXPECT_EQ(readA.value("result"), "value-of-a") << readA.reply.body;

  markLog();
  CallResult readB = call({{"FunctionName", "getPenwrightValue"}, {"SessionId", id}, {"channel", "shared"}}, pageB);
  ASSERT_TRUE(readB.values) << readB.reply.body;
  EXPECT_EQ(readB.value("result"), "");
  // A page from an origin not in the list gets an empty result, and the service logs the failed
  // check.
  EXPECT_NE(testLog().find("PenwrightValue url check fail"), std::string::npos);
}

}  // namespace
}  // namespace servicetest
