/*
 * Builds the per-test environment for the session tests and the helpers that talk to the session
 * manager. SetUp creates a sandbox root with its folders, points PENWRIGHT_FIXTURE_COUNT at a file
 * the fixture libraries append to, starts the log, installs the version fixture as the adapter,
 * clears the id generator, value clock and top-window hooks, and then starts the manager on the
 * data and program folders. TearDown releases every session and clears the same hooks before
 * dropping the sandbox. Requests are written as JSON text from string pairs, parsed into a map and
 * dispatched, and the answer is read back by key and freed by whoever holds it.
 */
#include "session_sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "PenwrightSession/PenwrightSession.h"
#include "PenwrightSession/PenwrightValue.h"
#include "PenwrightSession/SessionTable.h"
#include "PenwrightSession/TopWindow.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"

namespace fs = std::filesystem;

namespace sessiontest {

namespace {

// Escapes only double quotes and line feeds; backslashes and other control characters are copied
// as they are. The text a"b is written as "a\"b", quotes included.
void appendQuoted(std::string& out, const std::string& text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

// Writes the pairs in order as one flat object whose values are all strings, with commas only
// between entries and duplicate keys kept as given: {{"a","1"},{"b","2"}} gives {"a":"1","b":"2"},
// and an empty list gives {}.
std::string jsonOf(const Pairs& pairs) {
  std::string text = "{";
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i != 0) text += ",";
    appendQuoted(text, pairs[i].first);
    text += ":";
    appendQuoted(text, pairs[i].second);
  }
  return text + "}";
}

PenwrightJsonMap* makeRequest(const Pairs& pairs) {
  // The parser needs at least one pair; an empty request still has a FunctionName-less body.
  Pairs body = pairs.empty() ? Pairs{{"Nothing", ""}} : pairs;
  // The map comes from parseJsonMap and may be null, which dispatch checks; the caller owns it and
  // frees it with freeJsonMap.
  return parseJsonMap(jsonOf(body).c_str());
}

std::string valueOf(const PenwrightJsonMap* map, const char* key) {
  if (map == nullptr) return "<no map>";
  SecureText value = findJsonValue(map, key);
  return value ? std::string(value.view()) : "<none>";
}

// A null map counts as zero entries, so a failure answer can be checked for exactly one entry
// without a separate null check.
uint32_t entryCount(const PenwrightJsonMap* map) { return map != nullptr ? map->count : 0; }

// Appends rather than inserts, so the caller's pairs come first; a caller that already gave PathID
// or minServerVersion ends up sending that key twice.
Pairs forNewSession(Pairs pairs) {
  pairs.emplace_back("PathID", "FF948C39510242A3A0513F39E67240A3");
  pairs.emplace_back("minServerVersion", "1.0.23.1214");
  return pairs;
}

void SessionSandbox::SetUp() {
  // Any log left open by a previous test is switched off before the new sandbox and its log are
  // set up.
  logOff();
  box_ = std::make_unique<penwright_test::TestSandbox>(penwright_test::SandboxOptions{
      .tag = "session", .folders = {"etc", "lock", "home", "appdata", "log", "program"}, .logName = "test"});
  ASSERT_FALSE(box_->root().empty());
  root_ = box_->root();
  // The fixture libraries append lines to the file named by this variable; the final setenv
  // argument overwrites any earlier value.
  countFile_ = root_ + "/fixture-count.txt";
  ::setenv("PENWRIGHT_FIXTURE_COUNT", countFile_.c_str(), 1);
  ASSERT_TRUE(box_->startLog("PenwrightSession"));

  copyPath_ = root_ + "/appdata/ORBIXKESTRELPenwrightMain";
  executePath_ = root_ + "/program";
  installed_ = executePath_ + "/" + kAdapterFolder + "/" + kAdapterName + ".so";
  // Every test starts with the version fixture installed; a test that needs another fixture calls
  // installAdapter again before its first request.
  installAdapter(kFixtureVersion);
  // The same three hooks TearDown clears are cleared here too, before the manager starts.
  setSessionIdGenerator({});
  setPenwrightValueClock(nullptr);
  setTopWindowSource({});
  // The manager takes UTF-16 paths, so both folders are converted; it starts last, once the
  // adapter file and the hooks are in place.
  startSessionManager(utf8ToUtf16(copyPath_).c_str(), utf8ToUtf16(executePath_).c_str());
}

void SessionSandbox::TearDown() {
  // Sessions are released first, while the folders and the log still exist, because releasing
  // deletes per-session copies and writes to the log.
  releaseAllSessions();
  setSessionIdGenerator({});
  setPenwrightValueClock(nullptr);
  setTopWindowSource({});
  logOff();
  ::unsetenv("PENWRIGHT_FIXTURE_COUNT");
  box_.reset();
}

void SessionSandbox::installAdapter(const char* fixturePath) {
  // Creates the adapter folder if needed and removes any old file through the error_code overload,
  // so a missing file is not an error. With nullptr the adapter stays absent, which the
  // missing-library tests rely on.
  fs::create_directories(fs::path(installed_).parent_path());
  std::error_code ignored;
  fs::remove(installed_, ignored);
  if (fixturePath != nullptr) fs::copy_file(fixturePath, installed_);
}

// The request map is freed right after dispatchRequest returns, while the answer goes back to the
// caller, who must free it. A failed parse is reported through EXPECT_NE but is still passed on.
PenwrightJsonMap* SessionSandbox::dispatch(const Pairs& pairs, const char* origin) {
  PenwrightJsonMap* request = makeRequest(pairs);
  EXPECT_NE(request, nullptr);
  PenwrightJsonMap* result = dispatchRequest(request, origin);
  freeJsonMap(&request);
  return result;
}

std::string SessionSandbox::call(const Pairs& pairs) {
  PenwrightJsonMap* result = dispatch(pairs);
  std::string text = valueOf(result, "result");
  if (result != nullptr) freeJsonMap(&result);
  return text;
}

std::string SessionSandbox::openEcho(Pairs extra) {
  Pairs pairs = forNewSession({{"FunctionName", "PenwrightEcho"}});
  for (auto& pair : extra) pairs.push_back(std::move(pair));
  PenwrightJsonMap* result = dispatch(pairs);
  EXPECT_EQ(valueOf(result, "result"), "0");
  std::string id = valueOf(result, "SessionID");
  if (result != nullptr) freeJsonMap(&result);
  return id;
}

// Reads the count file again on every call; until the fixture writes to it, the file may not exist
// and the list is empty.
std::vector<std::string> SessionSandbox::fixtureLines() const {
  std::vector<std::string> lines;
  std::ifstream in(countFile_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each slot index has its own folder under Tempfile in the data folder: index 0 gives <data
// folder>/Tempfile/Session_0/ORBIXQXKESTRELATLAdapter.so.
std::string SessionSandbox::sessionCopy(int index) const {
  return copyPath_ + "/Tempfile/Session_" + std::to_string(index) + "/" + kAdapterName + ".so";
}

}  // namespace sessiontest
