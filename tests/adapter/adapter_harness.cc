/*
 * Loads the FakeKestrel library and a fresh file copy of the adapter library with dlopen, resolves
 * their exported entry points by name, and wraps them for the tests. AdapterTest::SetUp builds a
 * sandbox folder tree, clears FakeKestrel's record, writes the registry file naming that library,
 * and only then copies and loads the adapter. Requests travel as flat JSON objects of string
 * pairs, either as text or parsed into a map, and every result text the adapter returns is copied
 * and then freed.
 */
#include "tests/adapter/adapter_harness.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "PenwrightUtil/Json.h"

namespace adapter_test {

namespace {

namespace fs = std::filesystem;

// Resolves one exported function; a null handle or a missing symbol fails an expectation naming it
// and gives a null pointer.
template <typename Fn>
Fn symbol(void* handle, const char* name) {
  void* address = handle != nullptr ? ::dlsym(handle, name) : nullptr;
  EXPECT_NE(address, nullptr) << name;
  return reinterpret_cast<Fn>(address);
}

// With RTLD_NOLOAD dlopen returns a handle only if the library is already loaded, so this asks
// without loading; the dlclose drops the reference that check added.
bool isMapped(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

// Puts a backslash before each quote and backslash, so a"b becomes a\"b; other characters pass
// unchanged.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

// ---- FakeKestrel

std::string FakeKestrel::path() { return FAKE_KESTREL_LIBRARY; }

FakeKestrel::FakeKestrel() : handle_(::dlopen(FAKE_KESTREL_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
  EXPECT_NE(handle_, nullptr) << ::dlerror();
  reset_ = symbol<FakeKestrelResetFn>(handle_, "fakeKestrelReset");
  fail_ = symbol<FakeKestrelFailFn>(handle_, "fakeKestrelFail");
  outputs_ = symbol<FakeKestrelOutputsFn>(handle_, "fakeKestrelOutputs");
  listShape_ = symbol<FakeKestrelListShapeFn>(handle_, "fakeKestrelListShape");
  refuseInterface_ = symbol<FakeKestrelRefuseInterfaceFn>(handle_, "fakeKestrelRefuseInterface");
  calls_ = symbol<FakeKestrelCallsFn>(handle_, "fakeKestrelCalls");
  liveObjects_ = symbol<FakeKestrelCountFn>(handle_, "fakeKestrelLiveObjects");
  created_ = symbol<FakeKestrelCountFn>(handle_, "fakeKestrelCreated");
}

FakeKestrel::~FakeKestrel() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

// The record is newline-ended text that this side frees with free; only lines ended by '\n' count,
// so "a\nb\n" gives {"a","b"}.
std::vector<std::string> FakeKestrel::calls() {
  char* text = calls_();
  std::vector<std::string> lines;
  std::string all = text != nullptr ? text : "";
  std::free(text);
  size_t start = 0;
  for (size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', start)) {
    lines.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The empty string when nothing was recorded.
std::string FakeKestrel::lastCall() {
  std::vector<std::string> lines = calls();
  return lines.empty() ? std::string() : lines.back();
}

// ---- requests and results

std::string jsonText(const Pairs& pairs) {
  // Every value goes out as a JSON string, numbers too; a comma precedes each pair but the first,
  // duplicate keys stay as given and no pairs give "{}".
  std::string text = "{";
  for (const auto& [key, value] : pairs) {
    if (text.size() > 1) text += ",";
    text += "\"" + escaped(key) + "\":\"" + escaped(value) + "\"";
  }
  return text + "}";
}

// Copies the text and frees it with free; a null result fails the expectation and gives "<null>".
std::string takeResult(char* result) {
  EXPECT_NE(result, nullptr);
  if (result == nullptr) return "<null>";
  std::string copy = result;
  std::free(result);
  return copy;
}

// ---- AdapterCopy

AdapterCopy::AdapterCopy(const std::string& folder) {
  static std::atomic<int> serial{0};
  // The process id and a counter shared by all copies give each copy its own file in the folder.
  path_ = folder + "/ORBIXQXKESTRELATLAdapter-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".so";
  std::error_code error;
  fs::create_directories(folder, error);
  fs::copy_file(ADAPTER_LIBRARY, path_, fs::copy_options::overwrite_existing, error);
  EXPECT_FALSE(error) << error.message();
  handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle_, nullptr) << ::dlerror();
  callMethod_ = symbol<CallMethodFn>(handle_, kCallMethodName);
  callJsonMapMethod_ = symbol<CallJsonMapMethodFn>(handle_, kCallJsonMapMethodName);
}

// Unloading on destruction sends Penwright_Release before the library closes.
AdapterCopy::~AdapterCopy() { unload(); }

// Returns whether the copy's file is no longer mapped once closed; called again after unloading it
// only checks that.
bool AdapterCopy::unload() {
  if (handle_ == nullptr) return !isMapped(path_);
  // Penwright_Release goes through the map entry while the library is still loaded.
  if (callJsonMapMethod_ != nullptr) callMap({}, "Penwright_Release");
  ::dlclose(handle_);
  handle_ = nullptr;
  callMethod_ = nullptr;
  callJsonMapMethod_ = nullptr;
  return !isMapped(path_);
}

std::string AdapterCopy::call(const Pairs& pairs) { return callText(jsonText(pairs).c_str()); }

std::string AdapterCopy::callText(const char* requestText) { return takeResult(callMethod_(requestText)); }

std::string AdapterCopy::callMap(const Pairs& pairs, const char* functionName) {
  PenwrightJsonMap* map = parseJsonMap(jsonText(pairs).c_str());
  if (map == nullptr) {
    // An empty object gives no map: build an empty one as the service would.
    map = static_cast<PenwrightJsonMap*>(std::calloc(1, sizeof(PenwrightJsonMap)));
  }
  // The map is freed only after the adapter has answered.
  std::string result = takeResult(callJsonMapMethod_(map, functionName));
  freeJsonMap(&map);
  return result;
}

// ---- AdapterTest

void AdapterTest::SetUp() {
  sandbox_ = std::make_unique<penwright_test::TestSandbox>(penwright_test::SandboxOptions{
      .tag = "adapter", .folders = {"etc", "lock", "home", "appdata", "log", "program"}, .logName = "adapter"});
  ASSERT_FALSE(sandbox_->root().empty());
  fake_.reset();
  registerComponent(FakeKestrel::path());
  adapter_ = std::make_unique<AdapterCopy>(sandbox_->path("program"));
}

// The adapter goes first, so its release call runs while the sandbox still exists.
void AdapterTest::TearDown() {
  adapter_.reset();
  sandbox_.reset();
}

std::string AdapterTest::registryFile() const {
  return sandbox_->path("home/.config/ORBIXKESTRELPenwright/com/{C55E212B-0F1B-4C91-BB31-5345E9D246D4}");
}

void AdapterTest::registerComponent(const std::string& library) {
  penwright_test::writeFileText(registryFile(), library + "\n");
  // Only the owner may read and write the registry file; a failing chmod stops the test.
  ASSERT_EQ(::chmod(registryFile().c_str(), 0600), 0);
}

void AdapterTest::unregisterComponent() { ::unlink(registryFile().c_str()); }

// True when one log line holds every part in the given order, each searched after the end of the
// previous match: {"ab","c"} matches "xabyc" but not "cab".
bool AdapterTest::logHasLine(std::initializer_list<std::string_view> parts) const {
  for (const std::string& line : sandbox_->logLines()) {
    size_t at = 0;
    bool all = true;
    for (std::string_view part : parts) {
      at = line.find(part, at);
      if (at == std::string::npos) {
        all = false;
        break;
      }
      at += part.size();
    }
    if (all) return true;
  }
  return false;
}

}  // namespace adapter_test
