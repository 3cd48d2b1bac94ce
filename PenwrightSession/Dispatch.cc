// The request dispatcher: finds or opens the caller's session, answers the
// built-in functions and hands every other function to the session's adapter.
#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "PenwrightSession/AdapterCall.h"
#include "PenwrightSession/PenwrightSession.h"
#include "PenwrightSession/PenwrightValue.h"
#include "PenwrightSession/SessionTable.h"
#include "PenwrightSession/TopWindow.h"
#include "PenwrightUtil/Log.h"
#include "platform/process.h"

namespace {

constexpr const char* kUnit = "PenwrightSession";
// Codes sent back as the text of "result". They are used for a missing stored value, missing
// request keys and a slot without a bound entry point.
constexpr int32_t kNoValue = 61001;
constexpr int32_t kMissingValueKey = 61005;
constexpr int32_t kNoEntryPoint = 61906;

// Stays 0 until setServiceProcessId is called; raisingProcessId then falls back to the current
// process.
std::atomic<uint32_t> serviceProcessId{0};

// Matching ignores case, so "penwrightecho" selects the same built-in as "PenwrightEcho".
bool named(const char* functionName, const char* builtIn) { return ::strcasecmp(functionName, builtIn) == 0; }

bool isReleaseFunction(const char* name) {
  return named(name, "PenwrightClose") || named(name, "PenwrightRelease") || named(name, "PenwrightForceRelease");
}

bool isEchoFunction(const char* name) { return named(name, "PenwrightEcho") || named(name, "Echo"); }

PenwrightJsonMap* newMap() {
  auto* map = static_cast<PenwrightJsonMap*>(std::calloc(1, sizeof(PenwrightJsonMap)));
  if (map == nullptr) logMemoryFail(kUnit, __LINE__);
  return map;
}

// Replaces result by a map holding only "result" = text (nullptr when out of memory).
void freshAnswer(PenwrightJsonMap*& result, const char* text) {
  // Everything set earlier is dropped, including a freshly issued SessionID.
  if (result != nullptr) freeJsonMap(&result);
  result = newMap();
  if (result != nullptr) setJsonValue(result, "result", text);
}

// For example, code 61005 becomes the map {"result":"61005"}.
void freshCode(PenwrightJsonMap*& result, int32_t code) { freshAnswer(result, std::to_string(code).c_str()); }

// The adapter's answer in the log at level 5, masked on request.
void logComponentResult(const char* answer, bool hide) {
  if (answer == nullptr) {
    logWrite(LOG_LEVEL_DEBUG, "%s", " Component result: ");
    return;
  }
  // A multi-line answer gets a label ending in a newline, so the answer starts on its own log
  // line.
  const char* label = std::strchr(answer, '\n') != nullptr ? " Component result:\n" : " Component result: ";
  if (hide) {
    // Masking keeps only the length: a 12-character answer is logged as 12 stars.
    std::string stars(std::strlen(answer), '*');
    logWrite(LOG_LEVEL_DEBUG, "%s%s", label, stars.c_str());
  } else {
    logWrite(LOG_LEVEL_DEBUG, "%s%s", label, answer);
  }
}

// Ends the slot's running call however the call scope is left.
class SessionCall {
 public:
  // Built only after beginSessionCall has raised the slot's inUse count. The destructor lowers the
  // count however the scope ends, which lets a waiting release go ahead.
  explicit SessionCall(int index) : index_(index) {}
  ~SessionCall() { endSessionCall(index_); }
  SessionCall(const SessionCall&) = delete;
  SessionCall& operator=(const SessionCall&) = delete;

 private:
  int index_;
};

uint32_t raisingProcessId() {
  uint32_t pid = serviceProcessId.load();
  return pid != 0 ? pid : platform::currentProcessId();
}

// The adapter call on slot index; the table lock is held on entry and let go
// for the call itself, so other listeners keep working meanwhile.
void runAdapterCall(SessionTableLock& lock, int index, const PenwrightJsonMap* request, const char* functionName,
                    PenwrightJsonMap*& result) {
  // An empty entry means the slot is being released or has no entry point. The slot is evicted and
  // the caller gets kNoEntryPoint instead of an adapter answer.
  AdapterEntryPoints entry = beginSessionCall(lock, index);
  if (!entry.bound()) {
    evictSession(lock, index);
    lock.unlock();
    freshCode(result, kNoEntryPoint);
    return;
  }
  char* answer = nullptr;
  {
    // Declared before callLock and raising, so it is destroyed last. The per-slot mutex is let go
    // and raising ends before endSessionCall takes the table lock.
    SessionCall running(index);
    std::mutex* oneAtATime = sessionCallMutex(lock, index);
    // The table lock is let go before waiting on the per-slot mutex, so other sessions keep
    // working while this one waits.
    lock.unlock();
    std::unique_lock<std::mutex> callLock;
    if (oneAtATime != nullptr) callLock = std::unique_lock<std::mutex>(*oneAtATime);
    // Lives only for the adapter call; "topuidetect" is checked before "topuialldetect", so the
    // first wins when both are set.
    std::optional<TopWindowRaising> raising;
    if (getJsonBool(request, "topuidetect")) {
      logNormal("Set top component UI: ", "Enable");
      raising.emplace(raisingProcessId(), false);
    } else if (getJsonBool(request, "topuialldetect")) {
      logNormal("Set top all system UI: ", "Enable");
      raising.emplace(raisingProcessId(), true);
    }
    answer = callAdapter(entry, request, functionName);
  }
  // Logging and setJsonValue may throw bad_alloc. The answer is wiped and freed on both paths
  // before the exception reaches dispatchRequest.
  try {
    logComponentResult(answer, getJsonBool(request, "hide_result"));
    setJsonValue(result, "result", answer);
  } catch (...) {
    freeAdapterAnswer(answer);
    throw;
  }
  freeAdapterAnswer(answer);
}

void storeValue(const PenwrightJsonMap* request, PenwrightJsonMap*& result) {
  SecureText channel = getJsonValue(request, "channel");
  SecureText domainList = getJsonValue(request, "domain_list");
  SecureText value = getJsonValue(request, "value");
  // Storing needs all three keys; otherwise the result is only kMissingValueKey.
  if (!channel || !domainList || !value) {
    freshCode(result, kMissingValueKey);
    return;
  }
  freshCode(result, storePenwrightValue(channel.c_str(), domainList.c_str(), getJsonTimeout(request), value.c_str()));
}

void readValue(const PenwrightJsonMap* request, const char* origin, PenwrightJsonMap*& result) {
  SecureText channel = getJsonValue(request, "channel");
  if (!channel) {
    freshCode(result, kMissingValueKey);
    return;
  }
  // The caller's origin goes to the read along with the channel; an empty read answers kNoValue.
  SecureText value = readPenwrightValue(channel.c_str(), origin);
  if (!value) {
    freshCode(result, kNoValue);
    return;
  }
  freshAnswer(result, value.c_str());
}

// Fills result (which may be replaced, or become nullptr when memory runs out).
void dispatchLocked(const PenwrightJsonMap* request, const char* origin, PenwrightJsonMap*& result) {
  // Read as "SessionId"; the reply to a new session carries it as "SessionID".
  SecureText requestedId = getJsonValue(request, "SessionId");
  SessionTableLock lock = lockSessionTable();
  std::string sessionId;
  int index = -1;
  if (requestedId && !requestedId.empty()) {
    sessionId.assign(requestedId.view());
    index = findSession(lock, sessionId);
  } else {
    logNormal("Generate new session id", "");
    // Ids are drawn until one matches no slot; each collision is logged with the index that holds
    // it.
    for (;;) {
      sessionId = drawSessionId();
      int holder = findSession(lock, sessionId);
      if (holder < 0) break;
      logNormalNumber("Session id collision index: ", holder);
    }
    // The new id goes into the result before the open. failWithCode drops it again when the open
    // fails with a code.
    setJsonValue(result, "SessionID", sessionId.c_str());
  }
  logNormal("Session id: ", sessionId.c_str());
  SecureText functionText = getJsonValue(request, "FunctionName");
  const char* functionName = functionText ? functionText.c_str() : "";

  if (index < 0) {
    // A release for an unknown session opens nothing and returns a result that holds only a new
    // SessionID, if one was issued.
    if (isReleaseFunction(functionName)) {
      logNormal("No specific adapter to release", "");
      return;
    }
    index = openSession(lock, request, sessionId, &result);
    // openSession has already put an error code in result (or left it as built); nothing more is
    // added here.
    if (index < 0) return;
    // An Echo that opens a session only records browser mode (mode 1) and answers "0"; the adapter
    // is not called.
    if (isEchoFunction(functionName)) {
      setSessionBrowserMode(lock, index, getPenwrightMode(request) == 1);
      setJsonValue(result, "result", "0");
      return;
    }
    runAdapterCall(lock, index, request, functionName, result);
    return;
  }

  logNormal("Find the loaded adapter", "");
  // Force release evicts even a slot in browser mode; Close and Release below skip such a slot.
  if (named(functionName, "PenwrightForceRelease")) {
    logNormal("Force release: ", "Active");
    evictSession(lock, index);
    return;
  }
  if (named(functionName, "PenwrightClose") || named(functionName, "PenwrightRelease")) {
    if (sessionBrowserMode(lock, index)) {
      logNormal("[Browser mode] Skip release process", "");
    } else {
      evictSession(lock, index);
    }
    return;
  }
  if (named(functionName, "setPenwrightValue")) {
    // The value functions need an open session but never touch the adapter, so the table lock is
    // let go first.
    lock.unlock();
    storeValue(request, result);
    return;
  }
  if (named(functionName, "getPenwrightValue")) {
    lock.unlock();
    readValue(request, origin, result);
    return;
  }
  if (isEchoFunction(functionName)) {
    logNormal("Browser mode: ", "Active");
    // The versions are copied while the lock is held, because a release after unlock() clears the
    // slot's fields.
    std::optional<std::string> adapterVersion = sessionAdapterVersion(lock, index);
    std::optional<std::string> installerVersion = sessionInstallerVersion(lock, index);
    lock.unlock();
    setJsonValue(result, "ServerVersion", kServerVersion);
    setJsonValue(result, "LibVersion", adapterVersion ? adapterVersion->c_str() : nullptr);
    setJsonValue(result, "InstallerVersion", installerVersion ? installerVersion->c_str() : nullptr);
    setJsonValue(result, "result", "0");
    return;
  }
  runAdapterCall(lock, index, request, functionName, result);
}

}  // namespace

void setServiceProcessId(uint32_t pid) { serviceProcessId.store(pid); }

// Returns a map the caller owns, or nullptr on null input, out of memory or a std::exception; the
// partly built result is freed then.
PenwrightJsonMap* dispatchRequest(PenwrightJsonMap* request, const char* origin) {
  if (request == nullptr) {
    logNullParameter("JsonMap", kUnit, __LINE__);
    return nullptr;
  }
  if (origin == nullptr) {
    logNullParameter("Origin", kUnit, __LINE__);
    return nullptr;
  }
  PenwrightJsonMap* result = newMap();
  if (result == nullptr) return nullptr;
  try {
    displayParameters(request);
    dispatchLocked(request, origin, result);
    return result;
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
  } catch (const std::exception& error) {
    logError("Dispatch exception: ", error.what());
  }
  // result can already be nullptr when freshAnswer ran out of memory.
  if (result != nullptr) freeJsonMap(&result);
  return nullptr;
}
