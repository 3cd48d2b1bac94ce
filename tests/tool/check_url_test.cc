#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "PenwrightUtil/checkURL.h"
#include "tool_sandbox.h"

namespace {

struct OriginCase {
  const char* list;
  const char* origin;
  bool allowed;
};

TEST(CheckUrl, Table) {
  const OriginCase cases[] = {
      // A host entry, either scheme, with or without port and trailing slash.
      {"alpha.one", "https://alpha.one", true},
      {"alpha.one", "http://alpha.one", true},
      {"alpha.one", "https://alpha.one:8443", true},
      {"alpha.one", "https://alpha.one/", true},
      {"alpha.one/", "https://alpha.one", true},
      // Sub-domains only with a leading "." or "*.".
      {"alpha.one", "https://www.alpha.one", false},
      {".alpha.one", "https://www.alpha.one", true},
      {"*.alpha.one", "https://a.b.alpha.one:1", true},
      {"*.alpha.one", "https://alpha.one", false},
      {"alpha.", "https://alpha.one", true},           // trailing "." means any ending
      {"alpha.one", "https://evilalpha.one", false},
      {"alpha.one", "https://alpha.one.evil.com", false},
      // Case and blanks.
      {"ALPHA.One", "https://alpha.ONE", true},
      {"  beta.two ;\talpha.one  ", "HTTPS://Alpha.One", true},
      // Shape of the origin.
      {"alpha.one", "https://alpha.one/path", false},
      {"alpha.one", "https://alpha.one/?q=1", false},
      {"alpha.one", "ftp://alpha.one", false},
      {"alpha.one", "alpha.one", false},
      {"alpha.one", "https://alpha.one:8443/", false},
      {"alpha.one", "", false},
      // IPv4 entries with any port.
      {"192.168.1.20", "http://192.168.1.20:56485", true},
      {"192.168.1.20", "https://192.168.1.20", true},
      {"192.168.1.20", "https://192.168.1.21", false},
      // The dot is a dot.
      {"alpha.one", "https://alphaXone", false},
      // Empty lists never allow.
      {"", "https://alpha.one", false},
      {" ; ;;  ", "https://alpha.one", false},
      // Several entries: any one allows.
      {"beta.two;.gamma.three;alpha.one", "https://alpha.one", true},
      {"beta.two;.gamma.three", "https://x.gamma.three", true},
      {"beta.two;.gamma.three", "https://alpha.one", false},
      // Expression characters in an entry stand for themselves.
      {"alpha.on(e|x)", "https://alpha.one", false},
      {"a+.one", "https://aaa.one", false},
      {"(", "https://alpha.one", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " <- " + c.origin);
    EXPECT_EQ(checkOriginAgainstList(c.list, c.origin), c.allowed);
  }
}

TEST(CheckUrl, SequenceAndLogLines) {
  ToolSandbox box;
  auto lock = lockOriginCheck();
  setUnlockURL(" alpha.one ;.beta.two");
  EXPECT_FALSE(isUnlocked());
  checkUnlockDomain("https://alpha.one:8443");
  EXPECT_TRUE(isUnlocked());
  clearUnlockURL();
  std::string log = box.logText();
  EXPECT_NE(log.find("[Normal] Enable url check list"), std::string::npos);
  EXPECT_NE(log.find("[Normal] Url check list: alpha.one"), std::string::npos);
  EXPECT_NE(log.find("[Normal] Url check list: *.beta.two"), std::string::npos);
  EXPECT_NE(log.find("[Normal] Unlock original domain input: https://alpha.one:8443"), std::string::npos);
}

TEST(CheckUrl, SecondCheckChangesNothingUntilTheListIsSetAgain) {
  auto lock = lockOriginCheck();
  setUnlockURL("alpha.one");
  checkUnlockDomain("https://alpha.one");
  ASSERT_TRUE(isUnlocked());
  checkUnlockDomain("https://other.example");  // does not clear the flag
  EXPECT_TRUE(isUnlocked());
  clearUnlockURL();
  EXPECT_TRUE(isUnlocked());  // clearing the list leaves the flag for the caller
  setUnlockURL("alpha.one");
  EXPECT_FALSE(isUnlocked());
  checkUnlockDomain("https://other.example");
  EXPECT_FALSE(isUnlocked());
  clearUnlockURL();
  checkUnlockDomain("https://alpha.one");  // the list is empty now
  EXPECT_FALSE(isUnlocked());
}

TEST(CheckUrl, RefusalsAreLogged) {
  ToolSandbox box;
  EXPECT_FALSE(checkOriginAgainstList("alpha.one", "https://alpha.one/path"));
  EXPECT_TRUE(box.logged("[Warning] [Warning] Input domain is not url"));
  auto lock = lockOriginCheck();
  checkUnlockDomain(nullptr);
  EXPECT_TRUE(box.logged("Parameter domain is null at checkURL "));
}

TEST(CheckUrl, OverlongOriginIsRefusedNotCrashed) {
  ToolSandbox box;
  // A valid-looking host far longer than any browser sends.
  std::string host;
  while (host.size() < 200000) host += "abcdefghij.";
  host += "one";
  EXPECT_FALSE(checkOriginAgainstList("*.one", ("https://" + host).c_str()));
  EXPECT_TRUE(box.logged("Input domain is not url"));
  // Just under the limit still works.
  std::string near;
  while (near.size() < 2000) near += "abcdefghij.";
  EXPECT_TRUE(checkOriginAgainstList("*.one", ("https://" + near + "one").c_str()));
}

TEST(CheckUrl, WildcardHeavyEntryDoesNotStall) {
  // With a backtracking matcher this entry against this host takes hours.
  std::string host(250, 'a');
  std::string entry = "*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(checkOriginAgainstList(entry.c_str(), ("https://" + host + ".one").c_str()));
}

TEST(CheckUrl, ConcurrentSequencesDoNotMix) {
  // Two threads with different lists and origins; each must get its own answer.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 200; ++i) {
        bool allowed = (i + t) % 2 == 0;
        const char* list = allowed ? "alpha.one" : "beta.two";
        if (checkOriginAgainstList(list, "https://alpha.one") != allowed) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
