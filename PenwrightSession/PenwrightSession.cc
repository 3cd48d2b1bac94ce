// The session table: slots, age stamps, the per-session folders under the
// data folder, and the open, release and release-all procedures.
#include "PenwrightSession/PenwrightSession.h"

#include <strings.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "PenwrightSession/AdapterCall.h"
#include "PenwrightSession/PenwrightValue.h"
#include "PenwrightSession/SessionTable.h"
#include "PenwrightUtil/FileUtil.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/SessionId.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/Version.h"
#include "platform/files.h"
#include "platform/folder_tree.h"
#include "platform/library.h"

namespace {

constexpr const char* kUnit = "PenwrightSession";

// The one allowed adapter location.
constexpr const char* kPathId = "FF948C39510242A3A0513F39E67240A3";
// A request's LibDir and ComName must equal these, ignoring case, unless its PathID equals
// kPathId. Either way these exact spellings then build the load path.
constexpr const char* kLibDir = "ORBIXKESTREL";
constexpr const char* kComName = "ORBIXQXKESTRELATLAdapter";

constexpr const char16_t* kVersionMarkerName = u"ORBIXKESTRELPenwrightMainVersion";
constexpr const char* kVersionMarkerText = "Penwright version=1.0.23.1214";
// Appended to the adapter name for both the installed file and the slot copy; releaseAllSessions
// deletes data-folder files that end in the narrow form.
constexpr const char16_t* kLibrarySuffix = u".so";  // "X.dll" on Windows
constexpr const char* kLibrarySuffixNarrow = ".so";

// Marks a free entry in stamps; oldestSession skips such entries.
constexpr uint64_t kFreeStamp = ~uint64_t{0};
constexpr size_t kLocationLimit = 63;   // characters kept of LibDir and ComName
constexpr size_t kVersionLimit = 511;   // characters kept of the version answer

// Codes placed in the result by failWithCode when an open fails at the matching step.
constexpr int32_t kLocationRejected = 61009;
constexpr int32_t kLibraryNotLoadable = 61902;
constexpr int32_t kNoEntryPoint = 61906;
constexpr int32_t kServerVersionRejected = 61203;
constexpr int32_t kLibVersionRejected = 61204;

// One session's state. A slot counts as taken while sessionId is non-empty, and openLocked sets
// the id before loading. releaseLocked also treats a slot that has a library but no id as taken.
struct SessionSlot {
  std::string sessionId;  // empty marks a free slot
  std::string adapterName;
  std::optional<std::string> adapterVersion;
  std::optional<std::string> installerVersion;
  std::u16string adapterPath;  // the file actually loaded
  platform::LibraryHandle library = nullptr;
  AdapterEntryPoints entry;
  bool browserMode = false;
  // Seconds since the epoch at open, and 0 once released.
  int64_t initTime = 0;
  // Guard against unloading under a running call: calls in progress, and a
  // release that has begun (it waits for inUse to reach 0).
  int inUse = 0;
  bool releasing = false;
  // Calls into one adapter copy run one at a time: the copy keeps per-call
  // state (the key check) and its release frees what a running call reads.
  // Requests of one session can arrive on several listeners at once.
  std::mutex callMutex;
};

// The single table behind every function here. Its fields are read and changed under mutex, except
// the per-slot callMutex. stamps records open order, and counter gives each open the next stamp,
// so the lowest stamp is the oldest session.
struct SessionTable {
  SessionTable() { stamps.fill(kFreeStamp); }
  std::mutex mutex;
  std::condition_variable changed;  // a call ended or a release finished
  std::array<SessionSlot, kSessionSlotCount> slots;
  std::array<uint64_t, kSessionSlotCount> stamps;
  uint64_t counter = 0;
  std::u16string copyPath;
  std::u16string executePath;
  std::function<std::string()> idGenerator;
};

SessionTable& table() {
  // A function-local static, built on first use and shared by every thread.
  static SessionTable instance;
  return instance;
}

// For the log only: the low 32 bits reinterpreted, so 0x100000005 logs as 5.
int32_t lower32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF)); }

bool equalsIgnoringCase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// Characters that could turn a name into a path, a command or markup.
std::string withoutUnsafeCharacters(std::string_view text) {
  // Each listed character is dropped rather than replaced, so "../lib" becomes "..lib".
  static constexpr std::string_view kUnsafe = "<>:\"/\\|?*;&$`'";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kUnsafe.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

// LibDir or ComName as a path piece: cut, wiped at the source, cleaned.
std::string cleanLocation(SecureText value) {
  if (!value) return {};
  // At most 63 characters are kept, and the source buffer is reset once copied.
  value.truncate(kLocationLimit);
  std::string cut(value.c_str());  // a decoded value may hold a NUL: the name ends there
  value.reset();
  std::string clean = withoutUnsafeCharacters(cut);
  // A bare ".." left after cleaning would name the parent folder, so it becomes empty and the open
  // is rejected.
  if (clean == "..") clean.clear();
  return clean;
}

// For example, copyPath "/data" and index 2 give "/data/Tempfile/Session_2".
std::u16string sessionFolder(const std::u16string& copyPath, int index) {
  return copyPath + u"/Tempfile/Session_" + utf8ToUtf16(std::to_string(index));
}

// For example, slot 2 and ORBIXQXKESTRELATLAdapter give
// ".../Session_2/ORBIXQXKESTRELATLAdapter.so".
std::u16string sessionCopyFile(const std::u16string& copyPath, int index, const std::string& adapterName) {
  return sessionFolder(copyPath, index) + u"/" + utf8ToUtf16(adapterName) + kLibrarySuffix;
}

std::u16string installedFile(const std::u16string& executePath, const std::string& libDir,
                             const std::string& adapterName) {
  return executePath + u"/" + utf8ToUtf16(libDir) + u"/" + utf8ToUtf16(adapterName) + kLibrarySuffix;
}

const char* textOrEmpty(const std::optional<std::string>& text) { return text ? text->c_str() : ""; }

// A fresh result map holding only the code; the map built so far is dropped
// (so an issued SessionID is not returned). Always -1, the open's failure.
int failWithCode(PenwrightJsonMap** result, int32_t code) {
  // When the new map cannot be allocated, *result stays nullptr, and the caller then returns
  // nothing.
  if (*result != nullptr) freeJsonMap(result);
  *result = static_cast<PenwrightJsonMap*>(std::calloc(1, sizeof(PenwrightJsonMap)));
  if (*result == nullptr) {
    logMemoryFail(kUnit, __LINE__);
  } else {
    setJsonResult(*result, code);
  }
  return -1;
}

// Lets takeSlot and releaseAllSessions wait for a release that has the lock let go, instead of
// treating the table as empty.
bool anyReleasing(const SessionTable& t) {
  for (const SessionSlot& slot : t.slots) {
    if (slot.releasing) return true;
  }
  return false;
}

enum class ReleaseOutcome { kReleased, kWasFree, kReleasedByOther };

// Release of one slot. The lock is let go only while waiting for calls into
// the slot's library (or another thread's release of it) to end.
ReleaseOutcome releaseLocked(SessionTableLock& lock, int index) {
  SessionTable& t = table();
  SessionSlot& slot = t.slots[index];
  // A second releaser waits for the first. It reports kReleasedByOther so evictSession leaves the
  // stamp alone, since the slot may have been reopened and stamped before this thread woke.
  if (slot.releasing) {
    t.changed.wait(lock, [&slot] { return !slot.releasing; });
    return ReleaseOutcome::kReleasedByOther;
  }
  if (slot.sessionId.empty() && slot.library == nullptr) return ReleaseOutcome::kWasFree;
  // Set before waiting, so findSession, beginSessionCall, takeSlot and oldestSession all pass over
  // the slot while calls drain.
  slot.releasing = true;
  // wait lets the table lock go; endSessionCall notifies when inUse drops to 0.
  t.changed.wait(lock, [&slot] { return slot.inUse == 0; });

  slot.browserMode = false;
  // The name is moved out before it is cleared, because the copy-path comparison below still needs
  // it.
  std::string adapterName = std::move(slot.adapterName);
  logNormal("Release Session id: ", slot.sessionId.c_str());
  logNormal("Release AdapterName: ", adapterName.c_str());
  logNormal("Release Adapter Version: ", textOrEmpty(slot.adapterVersion));
  logNormal("Release Installer Version: ", textOrEmpty(slot.installerVersion));
  slot.sessionId.clear();
  slot.adapterName.clear();
  slot.adapterVersion.reset();
  slot.installerVersion.reset();

  // The release call goes in while the library is still loaded and the table lock is held; its
  // answer is only wiped and freed.
  if (slot.entry.bound()) {
    PenwrightJsonMap* map = buildAdapterCallMap(kReleaseFunction, kReleaseFunctionIndex);
    if (map != nullptr) {
      freeAdapterAnswer(callAdapter(slot.entry, map, kReleaseFunction));
      freeJsonMap(&map);
    }
  }
  slot.entry = AdapterEntryPoints{};
  slot.initTime = 0;

  if (slot.library == nullptr) {
    logWarning("FreeLibrary: ", "NULL");
  } else {
    bool unloaded = platform::unloadLibrary(slot.library);
    if (!unloaded) logWarning("Free library error code: ", platform::lastLoadError().c_str());
    if (logIsOn()) {
      if (unloaded) {
        logNormal("Release adapter state: ", "Success");
      } else {
        logWarning("Release adapter state: ", "Fail");
      }
    }
    slot.library = nullptr;
  }

  // Only the slot's own copy goes; the installed library is never deleted.
  if (!slot.adapterPath.empty() && !adapterName.empty() &&
      slot.adapterPath == sessionCopyFile(t.copyPath, index, adapterName)) {
    bool deleted = platform::removeFile(utf16ToUtf8(slot.adapterPath));
    if (logIsOn()) {
      if (deleted) {
        logNormal("Delete adapter state: ", "Success");
      } else {
        logWarning("Delete adapter state: ", "Fail");
      }
    }
  }
  slot.adapterPath.clear();
  // Waiters are woken here: other releasers, takeSlot and releaseAllSessions.
  slot.releasing = false;
  t.changed.notify_all();
  return ReleaseOutcome::kReleased;
}

// The adapter location must be the path table's row.
bool locationAllowed(const PenwrightJsonMap* request, std::string& libDir, std::string& comName) {
  auto reject = [] {
    logWarning("Path table compare: ", "Fail");
    logWarning("Lib: ", kLibDir);
    logWarning("Component: ", kComName);
    logNormal("Out of path table connection: ", "Reject");
    return false;
  };
  SecureText pathId = getJsonValue(request, "PathID");
  if (pathId && !pathId.empty()) {
    logNormal("Path id mode: ", "Active");
    // An unknown PathID names no row: any page could otherwise have the
    // service load whatever library it names.
    if (::strcasecmp(pathId.c_str(), kPathId) != 0) return reject();
  } else {
    logNormal("Path id check location mode: ", "Active");
    if (!equalsIgnoringCase(libDir, kLibDir) || !equalsIgnoringCase(comName, kComName)) return reject();
    logWarning("Path table compare: ", "Success");
    logWarning("Lib: ", kLibDir);
    logWarning("Component: ", kComName);
  }
  // The row's own spelling: file names are case-sensitive here.
  libDir = kLibDir;
  comName = kComName;
  return true;
}

// A free slot, evicting the oldest session when there is none. -1
// when no slot can be had.
int takeSlot(SessionTableLock& lock) {
  SessionTable& t = table();
  for (;;) {
    for (int i = 0; i < kSessionSlotCount; ++i) {
      if (t.slots[i].sessionId.empty() && !t.slots[i].releasing) return i;
    }
    logWarning("Penwright slot is full, release the oldest one", "");
    int oldest = oldestSession(lock);
    if (oldest < 0) {
      if (anyReleasing(t)) {
        // Every slot is taken or releasing; wait for a release to finish, then scan again.
        t.changed.wait(lock);
        continue;
      }
      logWarning("Get the oldest SessionIndex fail", "");
      return -1;
    }
    evictSession(lock, oldest);
  }
}

// Copies the installed library into the slot's folder and loads
// the copy, else the installed file. Fills the slot's path and handle.
bool loadAdapter(SessionSlot& slot, int index, const std::string& libDir, const std::string& comName) {
  SessionTable& t = table();
  std::u16string installed = installedFile(t.executePath, libDir, comName);
  std::u16string copy = sessionCopyFile(t.copyPath, index, comName);
  logNormalWide("Original adapter: ", installed.c_str());
  logNormalWide("Copy adapter: ", copy.c_str());

  platform::LibraryHandle library = nullptr;
  const std::u16string* loaded = &installed;
  if (!copyFileWide(installed.c_str(), copy.c_str())) {
    logWarning("Copy adapter state: ", "Fail");
    library = platform::loadLibrary(utf16ToUtf8(installed));
  } else {
    logNormal("Copy adapter state: ", "Success");
    library = platform::loadLibrary(utf16ToUtf8(copy));
    loaded = &copy;
    if (library == nullptr) {
      logWarning("Copied adapter: ", "Inactive");
      library = platform::loadLibrary(utf16ToUtf8(installed));
      loaded = &installed;
    }
  }
  if (library == nullptr) {
    // The load error is captured right after the failed load, before the logging and presence
    // checks below.
    std::string reason = platform::lastLoadError();
    logWarning("Origin adapter: ", "Inactive");
    if (logIsOn()) {
      if (fileIsPresent(installed.c_str())) {
        logNormal("Origin adpater: ", "Exist");
      } else {
        logError("Origin adpater: ", "Not Exist");
      }
      if (fileIsPresent(copy.c_str())) {
        logNormal("Copied adpater: ", "Exist");
      } else {
        logError("Copied adpater: ", "Not Exist");
      }
    }
    logError("Adapter load error reason: ", reason.c_str());
    return false;
  }
  logNormal(loaded == &installed ? "Origin adapter: " : "Copied adapter: ", "Active");
  slot.adapterPath = *loaded;
  slot.library = library;
  return true;
}

// Asks the adapter for its version: 0, -1 for a failure without a code, or
// the error code the adapter answered.
int32_t queryVersion(SessionSlot& slot) {
  PenwrightJsonMap* map = buildAdapterCallMap(kVersionFunction, kVersionFunctionIndex);
  if (map == nullptr) return -1;
  char* answer = callAdapter(slot.entry, map, kVersionFunction);
  freeJsonMap(&map);
  std::string version;
  if (answer != nullptr) version.assign(answer, ::strnlen(answer, kVersionLimit));
  freeAdapterAnswer(answer);
  if (version.empty()) {
    logWarning("Init adapter: ", "Fail");
    return -1;
  }
  // Stored even for an error code; the eviction that follows clears it.
  slot.adapterVersion = version;
  int32_t code = parseDecimal(version.c_str());
  if (getParseError() == 0 && code >= 61000 && code <= 61999) {
    logWarningNumber("Parse component version error: ", code);
    return code;
  }
  logNormal("Extract component version: ", "Success");
  return 0;
}

// The caller's version demands and the installer's version file. 0, or the
// code of a failed version check.
int32_t checkVersions(SessionSlot& slot, const PenwrightJsonMap* request, PenwrightJsonMap* result) {
  SecureText installerSource = getJsonValue(request, "InstallerName");
  // Up to a NUL a decoded value may hold: "data.dat\0" must not name data.dat.
  std::string installerName = installerSource ? withoutUnsafeCharacters(installerSource.c_str()) : std::string();
  installerSource.reset();
  SecureText minServerVersion = getJsonValue(request, "minServerVersion");
  SecureText minLibSource = getJsonValue(request, "minLibVersion");
  std::string minLibVersion = minLibSource && !minLibSource.empty() ? std::string(minLibSource.view()) : "0.0.0.0";
  // Safe to dereference here: openLocked calls this only after queryVersion returned 0, which
  // stored the version.
  const std::string& adapterVersion = *slot.adapterVersion;

  // Written before the checks, but a failed check makes openLocked call failWithCode, which drops
  // these values. Only a successful open returns them.
  setJsonValue(result, "ServerVersion", kServerVersion);
  setJsonValue(result, "LibVersion", adapterVersion.c_str());
  logWarning("Mini server version: ", minServerVersion.c_str());
  logWarning("Real server version: ", kServerVersion);
  int comparison = compareVersion(minServerVersion.c_str(), kServerVersion);
  if (comparison != -1 && comparison != 0) {
    logWarning("Verify server version: ", "Fail");
    return kServerVersionRejected;
  }
  logNormal("Verify server version: ", "Pass");

  logWarning("Mini adapter version: ", minLibVersion.c_str());
  logWarning("Real adapter version: ", adapterVersion.c_str());
  comparison = compareVersion(minLibVersion.c_str(), adapterVersion.c_str());
  if (comparison != -1 && comparison != 0) {
    logWarning("Verify adapter version: ", "Fail");
    return kLibVersionRejected;
  }
  logNormal("Verify adapter version: ", "Pass");

  if (!installerName.empty()) {
    logNormal("InstallerName: ", installerName.c_str());
    // "Setup.exe" reads "SetupVersion.txt".
    std::string fileName = installerName + "Version.txt";
    // Only the first ".exe" is removed and case matters, so "Setup.EXE" reads
    // "Setup.EXEVersion.txt".
    if (size_t exe = fileName.find(".exe"); exe != std::string::npos) fileName.erase(exe, 4);
    // Read from the data folder, not the install folder; a missing file stores no installer
    // version and sends null.
    std::u16string path = table().copyPath + u"/" + utf8ToUtf16(fileName);
    logNormalWide("InstallerVersionFile: ", path.c_str());
    std::optional<std::string> installerVersion = readTextFile(path.c_str());
    logNormal("InstallerVersion: ", textOrEmpty(installerVersion));
    setJsonValue(result, "InstallerVersion", installerVersion ? installerVersion->c_str() : nullptr);
    slot.installerVersion = std::move(installerVersion);
  }
  return 0;
}

// Each failing step after takeSlot evicts the slot. It then returns -1, with a code via
// failWithCode, except when a version query fails without a code. taken reports the slot so
// openSession can evict it when bad_alloc escapes.
int openLocked(SessionTableLock& lock, const PenwrightJsonMap* request, const std::string& sessionId,
               PenwrightJsonMap** result, int& taken) {
  SessionTable& t = table();
  std::string libDir = cleanLocation(getJsonValue(request, "LibDir"));
  std::string comName = cleanLocation(getJsonValue(request, "ComName"));
  logNormal("Adapter folder: ", libDir.c_str());
  logNormal("Adapter name: ", comName.c_str());
  if (!locationAllowed(request, libDir, comName)) return failWithCode(result, kLocationRejected);
  if (libDir.empty() || comName.empty()) {
    logNormal("No path information connection: ", "Reject");
    return failWithCode(result, kLocationRejected);
  }

  int index = takeSlot(lock);
  if (index < 0) return -1;
  taken = index;
  SessionSlot& slot = t.slots[index];
  // Stamps rise with each open, so oldestSession picks the session opened longest ago.
  t.stamps[index] = t.counter++;
  logNormalNumber("Session index: ", index);
  // A non-empty id marks the slot taken, so takeSlot will not hand it out while this open is still
  // running.
  slot.sessionId = sessionId;
  slot.initTime = static_cast<int64_t>(std::time(nullptr));
  logNormalNumber("Init time: ", lower32(slot.initTime));

  if (!loadAdapter(slot, index, libDir, comName)) {
    evictSession(lock, index);
    return failWithCode(result, kLibraryNotLoadable);
  }

  slot.adapterName = comName;
  // Either symbol may be missing; bound() needs at least one, and callAdapter prefers map.
  slot.entry.text = reinterpret_cast<CallMethodFn>(platform::findSymbol(slot.library, kCallMethodName));
  slot.entry.map = reinterpret_cast<CallJsonMapMethodFn>(platform::findSymbol(slot.library, kCallJsonMapMethodName));
  if (logIsOn()) {
    logNormal("Json string callMethod: ", slot.entry.text != nullptr ? "Active" : "Inactive");
    logNormal("Json map callMethod: ", slot.entry.map != nullptr ? "Active" : "Inactive");
  }
  if (!slot.entry.bound()) {
    logWarning("All callMethod load fail", "");
    evictSession(lock, index);
    return failWithCode(result, kNoEntryPoint);
  }
  if (slot.entry.map != nullptr) {
    logNormal("Json map init: ", "Active");
  } else {
    logNormal("Json string init: ", "Active");
  }

  int32_t versionCode = queryVersion(slot);
  if (versionCode != 0) {
    evictSession(lock, index);
    // A failure without a code returns -1 and leaves the result map as built so far.
    return versionCode < 0 ? -1 : failWithCode(result, versionCode);
  }
  int32_t checkCode = checkVersions(slot, request, *result);
  if (checkCode != 0) {
    evictSession(lock, index);
    return failWithCode(result, checkCode);
  }
  return index;
}

}  // namespace

// Functions that take a SessionTableLock expect the table mutex to be held through it.
SessionTableLock lockSessionTable() { return SessionTableLock(table().mutex); }

// An empty id never matches, and slots being released are never found.
int findSession(const SessionTableLock&, const std::string& sessionId) {
  const SessionTable& t = table();
  if (sessionId.empty()) return -1;
  for (int i = 0; i < kSessionSlotCount; ++i) {
    if (!t.slots[i].releasing && t.slots[i].sessionId == sessionId) return i;
  }
  return -1;
}

int oldestSession(const SessionTableLock&) {
  const SessionTable& t = table();
  int oldest = -1;
  for (int i = 0; i < kSessionSlotCount; ++i) {
    if (t.stamps[i] == kFreeStamp || t.slots[i].releasing) continue;
    if (oldest < 0 || t.stamps[i] < t.stamps[oldest]) oldest = i;
  }
  return oldest;
}

// An index out of range is ignored. The stamp is freed unless another thread's release ran, since
// this thread cannot know the slot's state after that one.
void evictSession(SessionTableLock& lock, int index) {
  if (index < 0 || index >= kSessionSlotCount) return;
  logNormalNumber("Release session index: ", index);
  if (releaseLocked(lock, index) != ReleaseOutcome::kReleasedByOther) table().stamps[index] = kFreeStamp;
}

// result must point at an existing map. Only bad_alloc is caught here, and the slot taken so far
// is then evicted.
int openSession(SessionTableLock& lock, const PenwrightJsonMap* request, const std::string& sessionId,
                PenwrightJsonMap** result) {
  if (request == nullptr || result == nullptr || *result == nullptr) {
    logNullParameter(request == nullptr ? "JsonMap" : "ResultMap", kUnit, __LINE__);
    return -1;
  }
  int taken = -1;
  try {
    return openLocked(lock, request, sessionId, result, taken);
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
  }
  if (taken >= 0) {
    try {
      evictSession(lock, taken);
    } catch (...) {
      logMemoryFail(kUnit, __LINE__);
    }
  }
  return -1;
}

bool sessionBrowserMode(const SessionTableLock&, int index) {
  return index >= 0 && index < kSessionSlotCount && table().slots[index].browserMode;
}

void setSessionBrowserMode(const SessionTableLock&, int index, bool on) {
  if (index >= 0 && index < kSessionSlotCount) table().slots[index].browserMode = on;
}

std::optional<std::string> sessionAdapterVersion(const SessionTableLock&, int index) {
  if (index < 0 || index >= kSessionSlotCount) return std::nullopt;
  return table().slots[index].adapterVersion;
}

std::optional<std::string> sessionInstallerVersion(const SessionTableLock&, int index) {
  if (index < 0 || index >= kSessionSlotCount) return std::nullopt;
  return table().slots[index].installerVersion;
}

// Each non-empty return raises inUse and must be matched by one endSessionCall.
AdapterEntryPoints beginSessionCall(const SessionTableLock&, int index) {
  if (index < 0 || index >= kSessionSlotCount) return {};
  SessionSlot& slot = table().slots[index];
  if (slot.releasing || !slot.entry.bound()) return {};
  ++slot.inUse;
  return slot.entry;
}

// The address stays valid because the slots live in the function-local static table.
std::mutex* sessionCallMutex(const SessionTableLock&, int index) {
  if (index < 0 || index >= kSessionSlotCount) return nullptr;
  return &table().slots[index].callMutex;
}

// Takes the table lock itself, so the caller must not hold it.
void endSessionCall(int index) {
  if (index < 0 || index >= kSessionSlotCount) return;
  SessionTable& t = table();
  SessionTableLock lock(t.mutex);
  if (--t.slots[index].inUse == 0) t.changed.notify_all();
}

void setSessionIdGenerator(std::function<std::string()> generator) {
  SessionTableLock lock(table().mutex);
  table().idGenerator = std::move(generator);
}

// Called by dispatchLocked with the table lock held; without a generator, newSessionId supplies
// the id.
std::string drawSessionId() {
  const SessionTable& t = table();
  return t.idGenerator ? t.idGenerator() : newSessionId();
}

// With a null path, returns before touching the table. Otherwise it evicts earlier sessions, sets
// the paths, and creates the data folder with mode 0700. It then starts the value store, writes
// the version marker, clears Tempfile and recreates one folder per slot.
void startSessionManager(const char16_t* copyPath, const char16_t* executePath) {
  setLog(kUnit);
  if (copyPath == nullptr) {
    logNullParameter("inputCopyPath", kUnit, __LINE__);
    return;
  }
  if (executePath == nullptr) {
    logNullParameter("inputExecutePath", kUnit, __LINE__);
    return;
  }
  try {
    SessionTable& t = table();
    SessionTableLock lock(t.mutex);
    // Sessions of an earlier start would lose their files below.
    for (int i = 0; i < kSessionSlotCount; ++i) {
      if (!t.slots[i].sessionId.empty() || t.slots[i].library != nullptr) evictSession(lock, i);
    }
    t.copyPath = copyPath;
    t.executePath = executePath;
    platform::makeDirectories(utf16ToUtf8(t.copyPath), 0700);

    startPenwrightValueStore();

    std::u16string marker = t.copyPath + u"/" + kVersionMarkerName;
    if (!writeTextFile(marker.c_str(), kVersionMarkerText)) logWarning("Write Penwright version: ", "Fail");

    // Copies left by an earlier run would make every copy fail.
    platform::removeFolderTree(utf16ToUtf8(t.copyPath + u"/Tempfile"));
    for (int i = 0; i < kSessionSlotCount; ++i) {
      std::string folder = utf16ToUtf8(sessionFolder(t.copyPath, i));
      if (!platform::makeDirectories(folder, 0700)) logWarning("Create session folder fail: ", folder.c_str());
    }
    // Evictions free each stamp, but this also clears stamps and restarts the counter at 0.
    t.stamps.fill(kFreeStamp);
    t.counter = 0;
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
  }
}

// Evicts the oldest session until none is left, and waits while another thread's release is in
// progress. It then deletes library files at the top of the data folder.
void releaseAllSessions() {
  logNormal("[PenwrightFinal] ", "Start release all adapters");
  try {
    SessionTable& t = table();
    SessionTableLock lock(t.mutex);
    for (;;) {
      int oldest = oldestSession(lock);
      if (oldest >= 0) {
        evictSession(lock, oldest);
      } else if (anyReleasing(t)) {
        t.changed.wait(lock);
      } else {
        break;
      }
    }
    // Adapter copies an older version left directly in the data folder.
    if (t.copyPath.empty()) return;
    std::string folder = utf16ToUtf8(t.copyPath);
    if (auto names = platform::listFolderFiles(folder)) {
      const size_t suffixLength = std::strlen(kLibrarySuffixNarrow);
      for (const std::string& name : *names) {
        // Only an exact suffix counts: "a.so" is deleted, "a.so.1" is not.
        if (name.size() >= suffixLength && name.compare(name.size() - suffixLength, suffixLength, kLibrarySuffixNarrow) == 0) {
          platform::removeFile(folder + "/" + name);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
  }
}
