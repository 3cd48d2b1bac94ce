// Cost of opening a session (copy of the adapter library, load, entry points,
// version query, version checks) and of releasing it, against a bare load and
// unload of the same library; and of one adapter call on an open session.
#ifdef PENWRIGHT_BENCH_ADAPTER

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PenwrightSession/PenwrightSession.h"
#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"
#include "platform/library.h"

namespace {

namespace fs = std::filesystem;

// A PENWRIGHT_ROOT with a program folder holding the fixture adapter and a
// data folder; logging stays off, as on a user's machine.
class SessionBenchSandbox {
 public:
  // mkdtemp replaces the XXXXXX in pattern in place; when it fails, root_ stays empty, so ok()
  // reports false and the destructor removes nothing.
  SessionBenchSandbox() {
    char pattern[] = "/tmp/penwright-sessionbench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    ::setenv("PENWRIGHT_ROOT", root_.c_str(), 1);
    // Logging is switched off so that timings do not include log output.
    logOff();
    std::error_code error;
    fs::create_directories(root_ + "/program/ORBIXKESTREL", error);
    fs::copy_file(PENWRIGHT_BENCH_ADAPTER, root_ + "/program/ORBIXKESTREL/ORBIXQXKESTRELATLAdapter.so", error);
    if (error) {
      root_.clear();
      return;
    }
    // The session manager gets the data folder and the program folder as UTF-16, the program
    // folder being the one that holds the fixture adapter.
    startSessionManager(utf8ToUtf16(root_ + "/appdata/ORBIXKESTRELPenwrightMain").c_str(),
                        utf8ToUtf16(root_ + "/program").c_str());
  }
  // Sessions are released before the folder is removed, since the program folder holds the adapter
  // library that open sessions use.
  ~SessionBenchSandbox() {
    releaseAllSessions();
    ::unsetenv("PENWRIGHT_ROOT");
    if (!root_.empty()) {
      std::error_code error;
      fs::remove_all(root_, error);
    }
  }
  bool ok() const { return !root_.empty(); }

 private:
  std::string root_;
};

// The reply to this request carries the new session's id under "SessionID", which openSession
// reads.
constexpr const char* kOpen =
    R"({"FunctionName":"PenwrightEcho","PathID":"FF948C39510242A3A0513F39E67240A3","minServerVersion":"1.0.23.1214"})";

// The request is parsed, dispatched with a fixed origin and freed here; the caller owns the
// result, which may be null, and must free it.
PenwrightJsonMap* run(const std::string& body) {
  PenwrightJsonMap* request = parseJsonMap(body.c_str());
  PenwrightJsonMap* result = dispatchRequest(request, "https://bank.example");
  freeJsonMap(&request);
  return result;
}

// Gives an empty string when the dispatch returns nothing or the reply has no SessionID, and
// callers treat empty as failure.
std::string openSession() {
  PenwrightJsonMap* result = run(kOpen);
  if (result == nullptr) return {};
  SecureText id = findJsonValue(result, "SessionID");
  std::string text = id ? std::string(id.view()) : "";
  freeJsonMap(&result);
  return text;
}

void closeSession(const std::string& id) {
  // The id is pasted into the JSON text as it stands, which is enough for ids that openSession
  // returns.
  PenwrightJsonMap* result = run(R"({"FunctionName":"PenwrightForceRelease","SessionId":")" + id + "\"}");
  if (result != nullptr) freeJsonMap(&result);
}

// The sandbox is set up outside the timed loop, so each iteration times one full open followed by
// one forced release.
void BM_OpenAndReleaseSession(benchmark::State& state) {
  SessionBenchSandbox sandbox;
  if (!sandbox.ok()) {
    state.SkipWithError("session sandbox could not be set up");
    return;
  }
  for (auto _ : state) {
    std::string id = openSession();
    if (id.empty()) {
      state.SkipWithError("the session did not open");
      return;
    }
    closeSession(id);
  }
}
BENCHMARK(BM_OpenAndReleaseSession)->Unit(benchmark::kMicrosecond);

// The baseline for the session benchmark: the same library loaded, one symbol looked up and
// unloaded, with no copy, session manager or version checks.
void BM_BareLoadAndUnload(benchmark::State& state) {
  for (auto _ : state) {
    platform::LibraryHandle library = platform::loadLibrary(PENWRIGHT_BENCH_ADAPTER);
    if (library == nullptr) {
      state.SkipWithError("the fixture library does not load");
      return;
    }
    // DoNotOptimize keeps the symbol lookup from being dropped as unused.
    benchmark::DoNotOptimize(platform::findSymbol(library, "callJsonMapMethod"));
    platform::unloadLibrary(library);
  }
}
BENCHMARK(BM_BareLoadAndUnload)->Unit(benchmark::kMicrosecond);

void BM_AdapterCallOnOpenSession(benchmark::State& state) {
  SessionBenchSandbox sandbox;
  // A single session is opened before timing, so each iteration times only parsing, dispatch and
  // freeing for one adapter call.
  std::string id = sandbox.ok() ? openSession() : "";
  if (id.empty()) {
    state.SkipWithError("the session did not open");
    return;
  }
  const std::string body = R"({"FunctionName":"SignSomething","SessionId":")" + id + "\"}";
  for (auto _ : state) {
    PenwrightJsonMap* result = run(body);
    benchmark::DoNotOptimize(result);
    if (result != nullptr) freeJsonMap(&result);
  }
}
BENCHMARK(BM_AdapterCallOnOpenSession)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // PENWRIGHT_BENCH_ADAPTER
