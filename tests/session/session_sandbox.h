// A private PENWRIGHT_ROOT per test with the log switched on (level 5, read
// back by the test), a data folder, and a program folder whose adapter is one
// of the fixture libraries. The session manager is started in it and every
// session released at the end.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PenwrightUtil/Json.h"
#include "test_sandbox.h"

namespace sessiontest {

// Paths of the fixture libraries (set by the build).
inline constexpr const char* kFixtureVersion = FIXTURE_VERSION;
inline constexpr const char* kFixture61010 = FIXTURE_61010;
inline constexpr const char* kFixtureNoEntry = FIXTURE_NOENTRY;
inline constexpr const char* kFixtureStringOnly = FIXTURE_STRINGONLY;

inline constexpr const char* kAdapterFolder = "ORBIXKESTREL";
inline constexpr const char* kAdapterName = "ORBIXQXKESTRELATLAdapter";
inline constexpr const char* kOrigin = "https://bank.example";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A request map parsed from a JSON object of the pairs (so it has a source text).
PenwrightJsonMap* makeRequest(const Pairs& pairs);
// The JSON object text of the pairs.
std::string jsonOf(const Pairs& pairs);

// The text value of key, or "<none>" when the key is missing or has no value.
std::string valueOf(const PenwrightJsonMap* map, const char* key);
uint32_t entryCount(const PenwrightJsonMap* map);

class SessionSandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the installed adapter with a fixture library (nullptr: none).
  void installAdapter(const char* fixturePath);

  // Runs one request and keeps nothing: returns the result map (owned by the test).
  PenwrightJsonMap* dispatch(const Pairs& pairs, const char* origin = kOrigin);
  // Runs one request and returns the "result" text, freeing the answer.
  std::string call(const Pairs& pairs);
  // Opens a session with Echo and returns its id.
  std::string openEcho(Pairs extra = {});

  // The lines the log holds so far, joined with line feeds.
  std::string logText() const { return box_->logText(); }
  size_t logCount(std::string_view needle) const { return box_->logCount(needle); }
  bool logHas(std::string_view needle) const { return logText().find(needle) != std::string::npos; }

  // Lines the fixture appended to the file named by PENWRIGHT_FIXTURE_COUNT.
  std::vector<std::string> fixtureLines() const;

  std::unique_ptr<penwright_test::TestSandbox> box_;
  std::string root_;
  std::string copyPath_;     // the data folder
  std::string executePath_;  // the program folder
  std::string installed_;    // <program folder>/ORBIXKESTREL/ORBIXQXKESTRELATLAdapter.so
  std::string countFile_;

  std::string sessionCopy(int index) const;
};

// The pairs with what every new session needs: the adapter's PathID and the
// service version demand.
Pairs forNewSession(Pairs pairs);

}  // namespace sessiontest
