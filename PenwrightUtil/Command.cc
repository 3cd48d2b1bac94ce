#include "PenwrightUtil/Command.h"

#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace {

constexpr int kCannotStart = 1;

std::mutex elevatedLock;
std::u16string elevatedProgramPath;

bool endsWithExe(const std::string& name) {
  return name.size() > 4 && lowerCopy(std::string_view(name).substr(name.size() - 4)) == ".exe";
}

// Programs are named as on the wire ("X.exe"); the file is "X", beside us when
// the name has no folder, else in the folder named.
std::string resolveProgram(const std::string& name) {
  bool exe = endsWithExe(name);
  std::string bare = exe ? name.substr(0, name.size() - 4) : name;
  if (name.find('/') != std::string::npos) return exe && !platform::fileExists(name) ? bare : name;
  if (auto folder = platform::programDirectory()) {
    std::string candidate = *folder + "/" + name;
    if (platform::fileExists(candidate)) return candidate;
    if (exe) {
      candidate = *folder + "/" + bare;
      if (platform::fileExists(candidate)) return candidate;
    }
  }
  return bare;
}

// A program we stopped waiting for is still our child: someone must collect
// its end, or it stays behind as a zombie for the rest of our run.
void reapLater(pid_t pid) {
  try {
    std::thread([pid] { platform::waitProcess(pid, platform::kInfinite); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the entry stays until we end, as before.
  }
}

int startAndWait(const std::vector<std::string>& argv, uint32_t timeoutMs) {
  pid_t pid = platform::startProcess(argv);
  if (pid < 0) return kCannotStart;
  int code = platform::waitProcess(pid, timeoutMs);
  if (code == platform::kStillActive) reapLater(pid);
  return code;
}

std::vector<std::string> narrowWords(const std::vector<std::u16string>& words) {
  std::vector<std::string> narrow;
  narrow.reserve(words.size());
  for (const auto& word : words) narrow.push_back(utf16ToUtf8(word));
  return narrow;
}

int runNarrow(std::vector<std::string> argv, uint32_t timeoutMs) {
  if (argv.empty() || argv[0].empty()) return kCannotStart;
  argv[0] = resolveProgram(argv[0]);
  return startAndWait(argv, timeoutMs);
}

}  // namespace

std::vector<std::u16string> splitCommandLine(std::u16string_view commandLine) {
  std::vector<std::u16string> words;
  std::u16string word;
  bool quoted = false;
  bool haveWord = false;
  for (size_t i = 0; i < commandLine.size(); ++i) {
    char16_t c = commandLine[i];
    if (c == u'\\' && i + 1 < commandLine.size() && commandLine[i + 1] == u'"') {
      word += u'"';
      haveWord = true;
      ++i;
    } else if (c == u'"') {
      quoted = !quoted;
      haveWord = true;  // "" is an empty word
    } else if ((c == u' ' || c == u'\t') && !quoted) {
      if (haveWord) words.push_back(std::move(word));
      word.clear();
      haveWord = false;
    } else {
      word += c;
      haveWord = true;
    }
  }
  if (haveWord) words.push_back(std::move(word));
  return words;
}

int runCommand(const std::vector<std::u16string>& argv, uint32_t timeoutMs) {
  try {
    return runNarrow(narrowWords(argv), timeoutMs);
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return kCannotStart;
  }
}

bool startDetachedCommand(const std::vector<std::u16string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  try {
    std::vector<std::string> narrow = narrowWords(argv);
    narrow[0] = resolveProgram(narrow[0]);
    return platform::startDetached(narrow);
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return false;
  }
}

int runCommand(const char16_t* commandLine, bool useShell, uint32_t timeoutMs) {
  if (commandLine == nullptr) return kCannotStart;
  try {
    if (useShell) return startAndWait(platform::shellCommand(utf16ToUtf8(commandLine)), timeoutMs);
    return runCommand(splitCommandLine(commandLine), timeoutMs);
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return kCannotStart;
  }
}

void setElevatedProgramPath(std::u16string path) {
  std::lock_guard<std::mutex> lock(elevatedLock);
  elevatedProgramPath = std::move(path);
}

int runElevated() {
  try {
    std::string path;
    {
      std::lock_guard<std::mutex> lock(elevatedLock);
      path = utf16ToUtf8(elevatedProgramPath);
    }
    if (path.empty()) return kCannotStart;
    return startAndWait({"pkexec", path}, platform::kInfinite);
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return kCannotStart;
  }
}

bool deleteSelfLater() {
  try {
    auto self = platform::programPath();
    if (!self) return false;
    // The path travels as an argument, never inside the command text, so no
    // file name can change what the shell runs.
    return platform::startDetached({"/bin/sh", "-c", "sleep 2; rm -f -- \"$1\"", "sh", *self});
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return false;
  }
}
