// Token presence and replugging (DetectToken, DetectReplug, DetectReplugEx)
// and the no-reader answers with a smart card service that has no reader.
#include <signal.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "KestrelComponent/Errors.h"
#include "KestrelComponent/TokenPresence.h"
#include "component_fixture.h"
#include "smart_card_service.h"
#include "platform/process.h"

namespace kestrel_component_test {
namespace {

using std::chrono::milliseconds;
using Look = std::optional<bool>;

// Per the cases, only an absence followed later by a presence counts. An absence before the first
// presence also counts. A failed look (nullopt) neither ends the absence nor counts as a presence.
TEST(ReplugWatch, NeedsAnAbsenceThenAPresence) {
  struct Case {
    const char* name;
    std::vector<Look> looks;
    bool replugged;
  } cases[] = {
      {"removed and inserted", {true, false, true}, true},
      {"absent at the start, then inserted", {false, true}, true},
      {"never removed", {true, true, true}, false},
      {"removed, not back", {true, false, false}, false},
      {"failed looks are neither", {true, std::nullopt, true}, false},
      {"failed look between", {true, false, std::nullopt, true}, true},
  };
  for (const Case& c : cases) {
    kestrel::ReplugWatch watch;
    for (Look look : c.looks) watch.observe(look);
    EXPECT_EQ(watch.replugged(), c.replugged) << c.name;
  }
}

// Each case feeds a scripted list of looks into waitForReplug with a 1 ms interval. A looksTaken
// of 0 means the count is not checked, since in timed windows it depends on scheduling.
TEST(ReplugWait, AnswersOnTheReplugOrWhenTheTimeIsUp) {
  struct Case {
    const char* name;
    // Once the list is used up its last entry repeats, so {true} stays present for the whole
    // window.
    std::vector<Look> looks;  // the last repeats
    milliseconds window;
    kestrel::ErrorCode code;
    size_t looksTaken;
  } cases[] = {
      {"replug seen", {true, false, true, true}, milliseconds(5000), kestrel::kOk, 3},
      {"present throughout", {true}, milliseconds(30), kestrel::kCancelled, 0},
      {"absent at the end", {true, false}, milliseconds(30), kestrel::kProviderNotFound, 0},
      {"no look worked", {std::nullopt}, milliseconds(30), kestrel::kCancelled, 0},
      {"no window: one look", {true}, milliseconds(0), kestrel::kCancelled, 1},
      {"no window, absent", {false}, milliseconds(-5), kestrel::kProviderNotFound, 1},
  };
  for (const Case& c : cases) {
    size_t taken = 0;
    kestrel::Status status = kestrel::waitForReplug(
        [&]() { return c.looks[std::min(taken++, c.looks.size() - 1)]; }, c.window, milliseconds(1));
    EXPECT_EQ(status.code, c.code) << c.name;
    if (c.looksTaken != 0) {
      // In "replug seen", looks true, false, true are enough, so the fourth entry is never taken.
      // A zero or negative window takes exactly one look.
      EXPECT_EQ(taken, c.looksTaken) << c.name;
    }
  }
}

// replugWindow turns seconds into milliseconds, so 2 gives 2000 ms. Zero and negative values give
// 0, and a very large count is capped at kLongestReplugWait.
TEST(ReplugWait, WindowIsCapped) {
  EXPECT_EQ(kestrel::replugWindow(0), milliseconds(0));
  EXPECT_EQ(kestrel::replugWindow(-3), milliseconds(0));
  EXPECT_EQ(kestrel::replugWindow(2), milliseconds(2000));
  EXPECT_EQ(kestrel::replugWindow(0x7FFFFFFF), kestrel::kLongestReplugWait);
}

class TokenPresence : public ComponentTest {
 protected:
  LONG detectToken(const std::string& name) {
    LONG result = -1;
    EXPECT_EQ(component_->DetectToken(Text(name), &result), S_OK);
    return result;
  }
  // With a reader list the Ex variant is called, otherwise the plain one. The result must equal
  // errorCode(), so the component's last error mirrors what it returned.
  LONG detectReplug(const std::string& provider, LONG seconds, const std::string* readers = nullptr) {
    LONG result = -1;
    HRESULT call = readers ? component_->DetectReplugEx(Text(provider), 0, Text(*readers), seconds, &result)
                           : component_->DetectReplug(Text(provider), 0, seconds, &result);
    EXPECT_EQ(call, S_OK);
    EXPECT_EQ(errorCode(), result);
    return result;
  }
};

// The checks show a case-insensitive whole-name match. An empty name answers 0 while the token is
// present, and a mere prefix of the label is not found.
TEST_F(TokenPresence, DetectTokenByName) {
  ASSERT_TRUE(tokenReady());
  EXPECT_EQ(detectToken(kTokenLabel), 0);
  EXPECT_EQ(detectToken("kestrel COMPONENT token"), 0);
  EXPECT_EQ(detectToken(""), 0);
  EXPECT_EQ(detectToken("No Such Token"), kestrel::kProviderNotFound);
  EXPECT_EQ(detectToken("Kestrel Component"), kestrel::kProviderNotFound) << "names match whole";
}

// The token stays present, so no wait sees a replug. A 0 or 1 second wait ends with kCancelled, an
// unknown token with kProviderNotFound, and a reader list naming nothing that exists with
// kNoReaders.
TEST_F(TokenPresence, ReplugWaitsEndWithoutAReplug) {
  ASSERT_TRUE(tokenReady());
  std::string softHsmSlot = "SoftHSM slot";
  std::string nowhere = "No Such Reader";
  EXPECT_EQ(detectReplug(kTokenLabel, 0), kestrel::kCancelled);
  EXPECT_EQ(detectReplug(kTokenLabel, 1), kestrel::kCancelled);
  EXPECT_EQ(detectReplug("No Such Token", 1), kestrel::kProviderNotFound);
  EXPECT_EQ(detectReplug(kTokenLabel, 1, &softHsmSlot), kestrel::kCancelled);
  EXPECT_EQ(detectReplug(kTokenLabel, 1, &nowhere), kestrel::kNoReaders);
}

// The wait holds this object only: another object signs meanwhile, though
// both would need the per-user token-use lock.
TEST_F(TokenPresence, OtherObjectsSignDuringTheWait) {
  ASSERT_TRUE(tokenReady());
  importNew("CN=Alice,O=Penwright Tests,C=TW");
  // The 8 s wait runs on another thread against this fixture's component, while a second component
  // object signs on this thread.
  std::future<LONG> waiting = std::async(std::launch::async, [&]() { return detectReplug(kTokenLabel, 8); });
  ComponentPtr other = newComponent();
  BSTR result = nullptr;
  ASSERT_EQ(other->CAPISign(Text("meanwhile"), nullptr, Text("Alice"), nullptr, nullptr, Text(kPassword), 0, 0, 0,
                            &result),
            S_OK);
  EXPECT_TRUE(take(result));
  // If the future were already ready, the signature would have been held until the wait ended.
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the signature waited for the replug wait";
  // No replug happens during the 8 s, so the wait ends with kCancelled.
  EXPECT_EQ(waiting.get(), kestrel::kCancelled);
}

// Owns the pcscd the test may start. pcscd_ stays -1 when none was started, or when it exited on
// its own, so the destructor only signals a process of its own.
class NoCardReader : public TokenPresence {
 protected:
  ~NoCardReader() override {
    if (pcscd_ > 0) {
      ::kill(pcscd_, SIGTERM);
      // SIGTERM is given up to 10 s. If the process is still running, it is killed and waited for
      // again, so no daemon outlives the test.
      if (platform::waitProcess(pcscd_, 10000) == platform::kStillActive) {
        platform::killProcess(pcscd_);
        platform::waitProcess(pcscd_, 10000);
      }
    }
  }
  // Checks the three no-reader answers: ListReaders returns an empty array of VARIANTs, the last
  // error is kNoReaders, and a replug wait on a named reader answers kNoReaders at once and does
  // not wait the 5 s.
  void expectNoReader(const char* when) {
    VARIANT list;
    VariantInit(&list);
    ASSERT_EQ(component_->ListReaders(&list), S_OK) << when;
    ASSERT_EQ(list.vt, VT_ARRAY | VT_VARIANT) << when;
    LONG upper = 0;
    SafeArrayGetUBound(list.parray, 1, &upper);
    // An empty array with lower bound 0 reports upper bound -1.
    EXPECT_EQ(upper, -1) << when;
    VariantClear(&list);
    EXPECT_EQ(errorCode(), kestrel::kNoReaders) << when;
    std::string reader = "Kestrel Test Reader";
    EXPECT_EQ(detectReplug("", 5, &reader), kestrel::kNoReaders) << when;
  }
  pid_t pcscd_ = -1;
};

TEST_F(NoCardReader, ListReadersAndReplugAnswerNoReaders) {
  std::vector<std::string> readers;
  // A service that answers is used as it is, because a second pcscd cannot serve beside it. It is
  // only useful when it reports no readers.
  if (smartCardServiceAnswers(&readers)) {
    // pcscd serves one socket for the whole machine: use the one running.
    if (!readers.empty()) GTEST_SKIP() << "the machine's pcscd has readers (" << readers.front() << ")";
    expectNoReader("the machine's service, no reader");
    return;
  }
  // Reached only when no service answered: first checks the answers without any service, then
  // starts a private pcscd.
  expectNoReader("no smart card service");

  std::string config = sandbox_.path("etc/readers");
  // The placeholder is empty, so the configuration names no reader.
  penwright_test::writeFileText(config + "/.keep", "");
  pcscd_ = platform::startProcess({"/usr/sbin/pcscd", "--foreground", "--auto-exit", "--config", config});
  // A pid of 0 or less means the process could not be started.
  if (pcscd_ <= 0) GTEST_SKIP() << "pcscd cannot be started";
  bool up = false;
  // Polls up to 100 times with 50 ms process waits, about 5 s in all. If pcscd exits meanwhile,
  // pcscd_ is cleared so the destructor leaves it alone.
  for (int i = 0; i < 100 && !up; ++i) {
    if (platform::waitProcess(pcscd_, 50) != platform::kStillActive) {
      pcscd_ = -1;
      GTEST_SKIP() << "pcscd ended at once (another one serving, or no /run/pcscd)";
    }
    up = smartCardServiceAnswers(&readers);
  }
  if (!up) GTEST_SKIP() << "pcscd did not answer within 5 s";
  // The private pcscd has no reader configured, so an answering service must list none.
  ASSERT_TRUE(readers.empty());
  expectNoReader("our pcscd with an empty reader configuration");
}

}  // namespace
}  // namespace kestrel_component_test
