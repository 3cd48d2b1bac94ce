// The dispatcher: new and existing sessions, built-in functions, browser mode,
// the adapter call and its log lines.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <regex>

#include "PenwrightSession/PenwrightSession.h"
#include "PenwrightSession/SessionTable.h"
#include "session_sandbox.h"

namespace fs = std::filesystem;
using namespace sessiontest;

namespace {

// Each case drives the dispatcher inside this process, using the SessionSandbox helpers.
class Dispatch : public SessionSandbox {
 protected:
  // The table lock is held only for the lookup and is released when the lock object goes out of
  // scope. The result is -1 when the id is not in the table.
  int indexOf(const std::string& id) {
    SessionTableLock lock = lockSessionTable();
    return findSession(lock, id);
  }
};

TEST_F(Dispatch, EchoOnANewSessionIssuesAnIdAndTheVersions) {
  // The returned map belongs to the test and must be given to freeJsonMap.
  PenwrightJsonMap* result = dispatch(forNewSession({{"FunctionName", "PenwrightEcho"}}));
  ASSERT_NE(result, nullptr);
  std::string id = valueOf(result, "SessionID");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-Z]{8}_SID"))) << id;
  EXPECT_EQ(valueOf(result, "ServerVersion"), "1.0.23.1214");
  EXPECT_EQ(valueOf(result, "LibVersion"), "1,1,22,718");
  EXPECT_EQ(valueOf(result, "result"), "0");
  EXPECT_EQ(valueOf(result, "InstallerVersion"), "<none>");
  EXPECT_EQ(entryCount(result), 4u);
  freeJsonMap(&result);
  EXPECT_GE(indexOf(id), 0);
  EXPECT_TRUE(logHas("Generate new session id"));
  EXPECT_TRUE(logHas("Session id: " + id));
}

TEST_F(Dispatch, CloseReleasesTheSessionAndAnswersAnEmptyMap) {
  std::string id = openEcho();
  PenwrightJsonMap* result = dispatch({{"SessionId", id}, {"FunctionName", "PenwrightClose"}});
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(entryCount(result), 0u);
  freeJsonMap(&result);
  EXPECT_EQ(indexOf(id), -1);
  EXPECT_TRUE(logHas("Find the loaded adapter"));
  // The first session in a fresh sandbox takes index 0.
  EXPECT_TRUE(logHas("Release session index: 0"));
  // The fixture writes one line, for the release call, and nothing else.
  EXPECT_EQ(fixtureLines().size(), 1u);
}

TEST_F(Dispatch, BuiltInNamesIgnoreLetterCase) {
  std::string id = openEcho();
  PenwrightJsonMap* result = dispatch({{"SessionId", id}, {"FunctionName", "ECHO"}});
  EXPECT_EQ(valueOf(result, "ServerVersion"), "1.0.23.1214");
  EXPECT_EQ(valueOf(result, "result"), "0");
  freeJsonMap(&result);
  // Built-in names match in any letter case for the closing functions too, and the session is gone
  // afterwards.
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "penwrightrelease"}}), "<none>");
  EXPECT_EQ(indexOf(id), -1);
}

TEST_F(Dispatch, UnknownSessionIdOpensASessionUnderThatId) {
  PenwrightJsonMap* result =
      dispatch(forNewSession({{"SessionId", "ABCDEFGH_SID"}, {"FunctionName", "SignSomething"}}));
  ASSERT_NE(result, nullptr);
  // No id is issued when the page supplied one. The adapter function still runs in the new
  // session, and the reply carries LibVersion.
  EXPECT_EQ(valueOf(result, "SessionID"), "<none>");
  EXPECT_EQ(valueOf(result, "result"), "SignSomething");
  EXPECT_EQ(valueOf(result, "LibVersion"), "1,1,22,718");
  freeJsonMap(&result);
  EXPECT_GE(indexOf("ABCDEFGH_SID"), 0);
  // Ids compare exactly.
  EXPECT_EQ(indexOf("abcdefgh_SID"), -1);
  EXPECT_FALSE(logHas("Generate new session id"));
}

TEST_F(Dispatch, CloseWithoutASessionOpensNothing) {
  // Each of the three closing functions is tried with no session id.
  for (const char* name : {"PenwrightClose", "PenwrightRelease", "PenwrightForceRelease"}) {
    PenwrightJsonMap* result = dispatch(forNewSession({{"FunctionName", name}}));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(entryCount(result), 1u) << name;
    // Each one still answers a generated SessionID.
    EXPECT_NE(valueOf(result, "SessionID"), "<none>");
    freeJsonMap(&result);
  }
  // One log line is expected per closing function, three in total.
  EXPECT_EQ(logCount("No specific adapter to release"), 3u);
  SessionTableLock lock = lockSessionTable();
  // An oldest index of -1 means the table holds no session at all.
  EXPECT_EQ(oldestSession(lock), -1);
}

struct ModeCase {
  const char* mode;
  bool browser;
};

class BrowserMode : public Dispatch, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(BrowserMode, EchoSetsItAndOnlyForceReleaseEndsIt) {
  // According to the cases, "true" in any letter case and "1" set browser mode, while other values
  // do not.
  std::string id = openEcho({{"PenwrightMode", GetParam().mode}});
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "PenwrightClose"}}), "<none>");
  if (GetParam().browser) {
    EXPECT_TRUE(logHas("[Browser mode] Skip release process"));
    EXPECT_GE(indexOf(id), 0);
    EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "PenwrightRelease"}}), "<none>");
    EXPECT_GE(indexOf(id), 0);
    EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "PenwrightForceRelease"}}), "<none>");
    EXPECT_TRUE(logHas("Force release: Active"));
  } else {
    EXPECT_FALSE(logHas("[Browser mode]"));
  }
  // A browser-mode session survives Close and Release and is removed only by ForceRelease, so in
  // either mode it is gone by this point.
  EXPECT_EQ(indexOf(id), -1);
}

INSTANTIATE_TEST_SUITE_P(Modes, BrowserMode,
                         ::testing::Values(ModeCase{"true", true}, ModeCase{"TRUE", true}, ModeCase{"1", true},
                                           ModeCase{"false", false}, ModeCase{"2", false}, ModeCase{"yes", false}));

TEST_F(Dispatch, EchoOnAnOpenSessionDoesNotSetBrowserMode) {
  std::string id = openEcho();
  // PenwrightMode on an Echo to an already-open session is logged as active, but the Close that
  // follows still releases the session.
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "PenwrightEcho"}, {"PenwrightMode", "true"}}), "0");
  EXPECT_TRUE(logHas("Browser mode: Active"));
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "PenwrightClose"}}), "<none>");
  EXPECT_EQ(indexOf(id), -1);
}

TEST_F(Dispatch, AdapterAnswerGoesToResultAndToTheLog) {
  std::string id = openEcho();
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "Abc"}}), "Abc");
  // A one-line answer follows the colon and a space. A multi-line answer starts on the next line.
  EXPECT_TRUE(logHas(" Component result: Abc"));
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "TwoLines"}}), "first\nsecond");
  EXPECT_TRUE(logHas(" Component result:\nfirst\nsecond"));
}

TEST_F(Dispatch, HideResultMasksTheAnswerInTheLogOnly) {
  std::string id = openEcho();
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "Abc"}, {"hide_result", "true"}}), "Abc");
  // A one-line answer is logged as three asterisks, while the page still gets the real text.
  EXPECT_TRUE(logHas(" Component result: ***\n"));
  EXPECT_FALSE(logHas(" Component result: Abc"));
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "TwoLines"}, {"hide_result", "TRUE"}}), "first\nsecond");
  // The two-line answer "first\nsecond" is 12 characters including the newline, and it is logged
  // as 12 asterisks.
  EXPECT_TRUE(logHas(" Component result:\n************\n"));
  EXPECT_FALSE(logHas("first\nsecond"));
}

TEST_F(Dispatch, AnAdapterWithoutAnswerLeavesResultWithoutValue) {
  std::string id = openEcho();
  PenwrightJsonMap* result = dispatch({{"SessionId", id}, {"FunctionName", "NoText"}});
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(valueOf(result, "result"), "<none>");
  // buildResultJson leaves out a result that has no value, giving "{}".
  SecureText reply = buildResultJson(result);
  EXPECT_EQ(std::string(reply.view()), "{}");
  freeJsonMap(&result);
  // The log line is written even when the answer is empty.
  EXPECT_TRUE(logHas(" Component result: \n"));
}

TEST_F(Dispatch, TheAdapterReadsTheWholeRequest) {
  std::string id = openEcho();
  // EchoValue returns the request's "value" key, which shows the adapter receives every key of the
  // request.
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "EchoValue"}, {"value", "from the page"}}), "from the page");
}

TEST_F(Dispatch, AStringOnlyAdapterGetsTheRequestText) {
  installAdapter(kFixtureStringOnly);
  std::string id = openEcho();
  // Loading the string-only fixture writes "Json string init: Active" to the log.
  EXPECT_TRUE(logHas("Json string init: Active"));
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "Hello"}}), "Hello");
  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "PenwrightClose"}}), "<none>");
  // That fixture reports "text text" at release, after the Hello call and the Close.
  EXPECT_EQ(fixtureLines(), std::vector<std::string>{"Penwright_Release text text"});
}

TEST_F(Dispatch, ValueFunctionsOnANewSessionGoToTheAdapter) {
  // On a new session, the value functions reach the adapter rather than the value store.
  EXPECT_EQ(call(forNewSession({{"FunctionName", "getPenwrightValue"}, {"channel", "c"}})), "getPenwrightValue");
  EXPECT_EQ(call(forNewSession({{"FunctionName", "setPenwrightValue"}, {"channel", "c"}, {"domain_list", "x"},
                              {"value", "v"}})),
            "setPenwrightValue");
}

TEST_F(Dispatch, ValueFunctionsOnAnOpenSessionUseTheStore) {
  std::string writer = openEcho();
  std::string reader = openEcho();
  // domain_list holds several domains separated by semicolons.
  EXPECT_EQ(call({{"SessionId", writer}, {"FunctionName", "setPenwrightValue"}, {"channel", "ticket"},
                  {"domain_list", "bank.example;.other.example"}, {"value", "s3cret"}, {"timeout", "5"}}),
            "0");
  // Function names and channel names match in any letter case. A second session reads the writer's
  // value, so the store is shared across sessions.
  EXPECT_EQ(call({{"SessionId", reader}, {"FunctionName", "GETPENWRIGHTVALUE"}, {"channel", "TICKET"}}), "s3cret");
  // Missing keys.
  EXPECT_EQ(call({{"SessionId", writer}, {"FunctionName", "setPenwrightValue"}, {"channel", "ticket"},
                  {"value", "s3cret"}}),
            "61005");
  EXPECT_EQ(call({{"SessionId", reader}, {"FunctionName", "getPenwrightValue"}}), "61005");
  // Unknown channel and a foreign origin: an empty result.
  EXPECT_EQ(call({{"SessionId", reader}, {"FunctionName", "getPenwrightValue"}, {"channel", "other"}}), "");
  PenwrightJsonMap* foreign =
      dispatch({{"SessionId", reader}, {"FunctionName", "getPenwrightValue"}, {"channel", "ticket"}},
               "https://evil.example");
  EXPECT_EQ(valueOf(foreign, "result"), "");
  freeJsonMap(&foreign);
  // The adapter was never asked.
  EXPECT_FALSE(logHas(" Component result: "));
}

TEST_F(Dispatch, ACollidingNewIdIsDrawnAgain) {
  // The generator pops ids until only one is left, then keeps returning that one. The first open
  // gets A. The second open draws A, A (two collisions at index 0) and then B.
  auto ids = std::make_shared<std::deque<std::string>>(
      std::deque<std::string>{"AAAAAAAA_SID", "AAAAAAAA_SID", "AAAAAAAA_SID", "BBBBBBBB_SID"});
  // The lambda's copies share one queue and one mutex through shared_ptr, so concurrent draws take
  // ids in order.
  auto mutex = std::make_shared<std::mutex>();
  setSessionIdGenerator([ids, mutex] {
    std::lock_guard guard(*mutex);
    std::string id = ids->front();
    if (ids->size() > 1) ids->pop_front();
    return id;
  });
  EXPECT_EQ(openEcho(), "AAAAAAAA_SID");
  EXPECT_EQ(openEcho(), "BBBBBBBB_SID");
  EXPECT_EQ(logCount("Session id collision index: 0"), 2u);
}

TEST_F(Dispatch, MissingArgumentsAnswerNothing) {
  // A null request or a null origin makes the dispatcher answer nullptr and write a log line.
  EXPECT_EQ(dispatchRequest(nullptr, kOrigin), nullptr);
  EXPECT_TRUE(logHas("Parameter JsonMap is null at PenwrightSession"));
  PenwrightJsonMap* request = makeRequest({{"FunctionName", "PenwrightEcho"}});
  EXPECT_EQ(dispatchRequest(request, nullptr), nullptr);
  EXPECT_TRUE(logHas("Parameter Origin is null at PenwrightSession"));
  // When dispatch is refused, the request stays with the test, which must still free it.
  freeJsonMap(&request);
}

TEST_F(Dispatch, AFailedOpenAnswersOnlyTheCode) {
  // Asking for a minServerVersion above the server's 1.0.23.1214 makes the open fail. The reply
  // then carries only the result code and no SessionID.
  PenwrightJsonMap* result = dispatch({{"FunctionName", "PenwrightEcho"}, {"PathID", "FF948C39510242A3A0513F39E67240A3"}, {"minServerVersion", "9.0.0.0"}});
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(valueOf(result, "result"), "61203");
  EXPECT_EQ(valueOf(result, "SessionID"), "<none>");
  freeJsonMap(&result);
}

}  // namespace
