// Real crashes in child processes (fork): the handler writes one dump, then the
// child still dies by its signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "dump_folder.h"
#include "forensic/ExceptionHandler.h"
#include "forensic/ServiceCrashHandler.h"

namespace {

using forensic_test::DumpFolder;
using forensic_test::dumpsIn;
using forensic_test::kPrefix;
using QX::OS::Win32::Forensic::ExceptionInformation;
using QX::OS::Win32::Forensic::Detail::ExceptionHandler;
using QX::OS::Win32::Forensic::Detail::IExceptionCallBack;

// Runs body in a child (without core files) and returns its wait status. The
// child ends with exit code 99 if body returns.
int inChild(const std::function<void()>& body) {
  // Flushes stdio before fork so text buffered in the parent is not written a second time by the
  // child.
  fflush(nullptr);
  pid_t pid = fork();
  // The child disables core files so the deliberate crashes leave none, and leaves through _exit,
  // skipping exit handlers and gtest teardown; 98 marks an escaped exception and 99 a normal
  // return, so either shows the body did not die by a signal.
  if (pid == 0) {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    try {
      body();
    } catch (...) {
      _exit(98);
    }
    _exit(99);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

// A page nobody may touch: writing to it is a genuine fault at a known address.
struct GuardPage {
  // A PROT_NONE page mapped in the parent before fork: the child sees it at the same address, so
  // the parent can compare that address with the dump's fault address line.
  void* address = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ~GuardPage() { munmap(address, 4096); }
};

std::string hexAddress(const void* address) {
  char text[32];
  // Formats the address as lower-case hex with a 0x prefix, as the fault address line is matched.
  std::snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

struct CrashCase {
  const char* name;
  int signalNumber;
  void (*crash)(void* page);
};

// For each signal a fresh folder holds one file named like a dump of another prefix; the child
// installs the handler with keep 3 and crashes, must still die by that same signal, and must leave
// exactly one dump beside the untouched foreign file, two names in all.
TEST(Crash, EachCrashSignalWritesOneDumpAndStillKillsTheChild) {
  const CrashCase cases[] = {
      {"SIGSEGV", SIGSEGV, [](void* page) { *static_cast<volatile int*>(page) = 1; }},
      {"SIGABRT", SIGABRT, [](void*) { abort(); }},
#if defined(__x86_64__) || defined(__i386__)
      {"SIGILL", SIGILL, [](void*) { __builtin_trap(); }},
#endif
      {"SIGFPE", SIGFPE, [](void*) { raise(SIGFPE); }},
      {"SIGBUS", SIGBUS, [](void*) { raise(SIGBUS); }},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.name);
    DumpFolder folder;
    forensic_test::writeFile(folder.path("Other1000000000.dmp"), "not ours");
    GuardPage page;
    int status = inChild([&] {
      installServiceCrashHandler(kPrefix, folder.root(), 3);
      c.crash(page.address);
    });
    // Death by signal shows the handler let the signal end the child instead of the child exiting
    // with a code.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signalNumber);

    std::set<std::string> dumps = dumpsIn(folder.root());
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(forensic_test::namesIn(folder.root()).size(), 2u);
    std::string text = forensic_test::readFile(folder.path(*dumps.begin()));
    EXPECT_NE(text.find("\nsignal: " + std::to_string(c.signalNumber) + " " + c.name + "\n"), std::string::npos)
        << text.substr(0, 400);
    // Only the SIGSEGV case writes to a known address, so only it checks the fault address line.
    if (c.signalNumber == SIGSEGV) {
      EXPECT_NE(text.find("\nfault address: " + hexAddress(page.address) + "\n"), std::string::npos)
          << text.substr(0, 400);
    }
#if defined(__x86_64__)
    EXPECT_NE(text.find("\nregisters:\n  r8 0x"), std::string::npos);
    EXPECT_NE(text.find("\n  rip 0x"), std::string::npos);
#endif
    // The [stack] search starts at the maps section so it matches the memory map and not earlier
    // text.
    size_t maps = text.find("\nmaps:\n");
    ASSERT_NE(maps, std::string::npos);
    EXPECT_NE(text.find("[stack]", maps), std::string::npos);
  }
}

// PENWRIGHT_ROOT for the life of the object.
struct SandboxRoot {
  // Children forked while this object lives inherit the variable; the destructor unsets it instead
  // of restoring an earlier value.
  explicit SandboxRoot(const std::string& root) { setenv("PENWRIGHT_ROOT", root.c_str(), 1); }
  ~SandboxRoot() { unsetenv("PENWRIGHT_ROOT"); }
};

// The argument-free install dumps into home/tmp under PENWRIGHT_ROOT: the first crash, with that
// folder absent, must not create it; the second, with three old dumps there, leaves three in all.
TEST(Crash, ServiceSetUpDumpsIntoHomeTmpOnlyWhenItExists) {
  DumpFolder root;
  SandboxRoot sandbox(root.root());
  std::string tmp = root.path("home/tmp");
  GuardPage page;
  auto crash = [&] {
    // Installed inside the child after fork, so the parent test process never carries the handler.
    installServiceCrashHandler();
    *static_cast<volatile int*>(page.address) = 1;
  };

  int status = inChild(crash);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_FALSE(std::filesystem::exists(tmp)) << "the dump folder is the user's to make";

  std::filesystem::create_directories(tmp);
  for (long long stamp : {1000000001LL, 1000000002LL, 1000000003LL}) {
    forensic_test::writeFile(tmp + "/" + kPrefix + std::to_string(stamp) + ".dmp", "old");
  }
  status = inChild(crash);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::set<std::string> dumps = dumpsIn(tmp);
  // Three old dumps plus the new one with keep 3: the oldest, stamp 1000000001, is deleted before
  // the new one is written.
  EXPECT_EQ(dumps.size(), 3u);
  EXPECT_FALSE(dumps.count(std::string(kPrefix) + "1000000001.dmp"));
}

// Writes its tag and whether it got the fault information to a pipe.
class TaggedCallBack : public IExceptionCallBack {
 public:
  TaggedCallBack(int fd, char tag) : fd_(fd), tag_(tag) {}
  // Writes three bytes: the tag, then S for SIGSEGV information, ? for another signal or - for
  // none, then a space.
  void onException(const ExceptionInformation* info) noexcept override {
    char text[3] = {tag_, info == nullptr ? '-' : (info->signalNumber == SIGSEGV ? 'S' : '?'), ' '};
    (void)!write(fd_, text, sizeof(text));
  }

 private:
  int fd_;
  char tag_;
};

// 'a' is registered without information and 'b' with it; "a- bS " proves registration order, one
// call each, and information passed only to the second.
TEST(Crash, CallbacksRunOnceInOrderWithTheirMode) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  GuardPage page;
  int status = inChild([&] {
    close(pipeFds[0]);
    ExceptionHandler& handler = ExceptionHandler::instance();
    handler.registerCallBack(std::make_unique<TaggedCallBack>(pipeFds[1], 'a'), ExceptionHandler::kWithoutInformation);
    handler.registerCallBack(std::make_unique<TaggedCallBack>(pipeFds[1], 'b'), ExceptionHandler::kWithInformation);
    handler.install();
    *static_cast<volatile int*>(page.address) = 1;
  });
  // The parent closes its write end so read returns 0 once the child, the last writer, is gone.
  close(pipeFds[1]);
  std::string seen;
  char buffer[64];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0) seen.append(buffer, static_cast<size_t>(got));
  close(pipeFds[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(seen, "a- bS ");
}

}  // namespace
