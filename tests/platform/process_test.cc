/*
 * Exercises the platform layer's process functions against real children: /bin/sh, sleep and the
 * peer program whose commands set its exit code. Each test runs under SandboxTest, so root() is a
 * fresh folder for pid files and program copies. The answers checked follow one scheme: a normal
 * exit gives the low 8 bits of the exit code, death by a signal gives the negated signal number, a
 * wait that runs out of time gives kStillActive, and a start or wait that cannot happen gives -1.
 * Tests that start a long sleeper kill it and wait for it themselves before they end.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/files.h"
#include "test_support.h"

namespace {

using platform_test::elapsedMs;

// PLATFORM_TEST_PEER is the peer program's path, given at compile time.
const std::string kPeer = PLATFORM_TEST_PEER;

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// A running process that is not a zombie.
bool isRunning(pid_t pid) {
  // A stat line reads "pid (comm) state …", and comm may itself hold ')', so the last ')' is
  // searched for; for "1234 (sleep) S 1 …" the ')' is at index 11 and the state 'S' at 13. An
  // unreadable file leaves text empty, which counts as not running.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class ProcessTest : public platform_test::SandboxTest {};

TEST_F(ProcessTest, ExitCodes) {
  // The peer exits with 61005, of which the kernel keeps only the low 8 bits: 61005 - 238 * 256 =
  // 77.
  EXPECT_EQ(platform::runProcess({"/bin/sh", "-c", "exit 3"}, 5000), 3);
  EXPECT_EQ(platform::runProcess({"sh", "-c", "exit 0"}, platform::kInfinite), 0);  // found in PATH
  EXPECT_EQ(platform::runProcess({kPeer, "exit", "61005"}, 5000), 61005 % 256);
  EXPECT_EQ(platform::runProcess(platform::shellCommand("exit 42"), 5000), 42);
}

TEST_F(ProcessTest, DeathBySignalIsNegative) {
  // The shell signals itself, so no exit code exists and runProcess reports the signal negated.
  EXPECT_EQ(platform::runProcess({"/bin/sh", "-c", "kill -TERM $$"}, 5000), -SIGTERM);
  EXPECT_EQ(platform::runProcess({"/bin/sh", "-c", "kill -USR1 $$"}, platform::kInfinite), -SIGUSR1);
}

TEST_F(ProcessTest, SignalsAreResetForTheChild) {
  // An ignored SIGTERM or a blocked signal in the caller does not reach the child.
  struct sigaction ignore = {}, old = {};
  // If the child inherited either the ignored disposition or the blocked mask, sh would survive
  // its own kill and exit 7 instead of dying by SIGTERM.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &old);
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &saved);
  int code = platform::runProcess({"/bin/sh", "-c", "kill -TERM $$; exit 7"}, 5000);
  // Both are put back before the assertion, so a failure cannot leave later tests with SIGTERM
  // ignored or blocked.
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  sigaction(SIGTERM, &old, nullptr);
  EXPECT_EQ(code, -SIGTERM);
}

TEST_F(ProcessTest, TimeOutLeavesTheProcessRunning) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = platform::startProcess({"sleep", "5"});
  ASSERT_GT(pid, 0);
  // waitProcess returns after its time-out without reaping, which the later isRunning check and
  // the second wait with time-out 0 both depend on; waited must fall between 100 and 3000 ms.
  EXPECT_EQ(platform::waitProcess(pid, 100), platform::kStillActive);
  long long waited = elapsedMs(start);
  EXPECT_GE(waited, 100);
  EXPECT_LT(waited, 3000);
  EXPECT_TRUE(isRunning(pid));
  EXPECT_EQ(platform::waitProcess(pid, 0), platform::kStillActive);  // may be waited for again
  EXPECT_TRUE(platform::killProcess(pid));
  EXPECT_EQ(platform::waitProcess(pid, 5000), -SIGKILL);
}

TEST_F(ProcessTest, RunProcessTimeOutAnswers259) {
  std::string pidFile = root() + "/sleeper.pid";
  auto start = std::chrono::steady_clock::now();
  // "sh" becomes $0 and pidFile $1; exec makes the written pid the sleep's own, and runProcess
  // leaves that process running after its 100 ms time-out.
  EXPECT_EQ(platform::runProcess({"/bin/sh", "-c", "echo $$ > \"$1\"; exec sleep 5", "sh", pidFile}, 100),
            platform::kStillActive);
  EXPECT_LT(elapsedMs(start), 3000);
  ASSERT_TRUE(platform_test::waitForPath(pidFile));
  std::optional<std::string> text;
  // The redirection creates the file before echo writes to it, so an empty read is retried, up to
  // 500 times at 2 ms.
  for (int i = 0; i < 500 && (!text || text->empty()); ++i) {
    text = platform::readFile(pidFile);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(text && !text->empty());
  pid_t pid = std::stoi(*text);
  EXPECT_TRUE(isRunning(pid));
  EXPECT_TRUE(platform::killProcess(pid));
  EXPECT_EQ(platform::waitProcess(pid, 5000), -SIGKILL);
}

TEST_F(ProcessTest, ProgramThatCannotStart) {
  EXPECT_EQ(platform::startProcess({root() + "/no-such-program"}), -1);
  EXPECT_EQ(platform::startProcess({"penwright-no-such-program-in-path"}), -1);
  EXPECT_EQ(platform::startProcess({}), -1);
  // A program that cannot start makes runProcess answer 1, while startProcess answers -1.
  EXPECT_EQ(platform::runProcess({root() + "/no-such-program"}, 1000), 1);
}

TEST_F(ProcessTest, NotOurChild) {
  // Process 1 is never this test's child, so every wait form fails with -1; pid 0 and -1 would
  // name the caller's group or every process under kill(2), and killProcess refuses both.
  EXPECT_EQ(platform::waitProcess(1, 0), -1);
  EXPECT_EQ(platform::waitProcess(1, 50), -1);
  EXPECT_EQ(platform::waitProcess(1, platform::kInfinite), -1);
  EXPECT_EQ(platform::waitProcess(0, 50), -1);
  EXPECT_FALSE(platform::killProcess(0));
  EXPECT_FALSE(platform::killProcess(-1));
}

TEST_F(ProcessTest, StdinIsNullAndNoDescriptorIsInherited) {
  // The peer's "fds" command answers 0 only when its stdin is /dev/null and nothing above
  // descriptor 2 is open, else 9 or 10 plus the count, so these descriptors must not cross into
  // it.
  int leaked = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 0);
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);  // nor these
  EXPECT_EQ(platform::runProcess({kPeer, "fds"}, 5000), 0);
  close(leaked);
  close(pipes[0]);
  close(pipes[1]);
}

TEST_F(ProcessTest, FindByNameWithAndWithoutExeAndKill) {
  pid_t pid = platform::startProcess({kPeer, "sleep", "20000"});
  ASSERT_GT(pid, 0);
  // The ".exe" ending is optional, a false second argument matches without regard to case, and a
  // prefix or a cut-off ending of the name never matches.
  EXPECT_TRUE(contains(platform::findProcessesByName("platform_test_peer.exe", true), pid));
  EXPECT_TRUE(contains(platform::findProcessesByName("platform_test_peer", true), pid));
  EXPECT_TRUE(contains(platform::findProcessesByName("PLATFORM_TEST_PEER.EXE", false), pid));
  EXPECT_TRUE(contains(platform::findProcessesByName("Platform_Test_Peer", false), pid));
  EXPECT_FALSE(contains(platform::findProcessesByName("PLATFORM_TEST_PEER.EXE", true), pid));
  EXPECT_FALSE(contains(platform::findProcessesByName("platform_test", true), pid));
  EXPECT_FALSE(contains(platform::findProcessesByName("platform_test_peer.ex", true), pid));

  EXPECT_TRUE(platform::killProcess(pid));
  EXPECT_EQ(platform::waitProcess(pid, 5000), -SIGKILL);
  // Once killed and reaped, the pid drops out of the list and a second kill fails.
  EXPECT_FALSE(contains(platform::findProcessesByName("platform_test_peer.exe", true), pid));
  EXPECT_FALSE(platform::killProcess(pid));  // gone
}

TEST_F(ProcessTest, FindsOwnProcess) {
  auto pids = platform::findProcessesByName("platform_tests.exe", true);
  // The test binary is found by its own name with ".exe" added.
  EXPECT_TRUE(contains(pids, static_cast<pid_t>(platform::currentProcessId())));
}

TEST_F(ProcessTest, FindsAProgramWhoseFileWasDeleted) {
  std::string copy = root() + "/Penwright_copy";
  ASSERT_TRUE(platform::copyFileNoOverwrite(kPeer, copy, nullptr));
  pid_t pid = platform::startProcess({copy, "sleep", "20000"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(platform::removeFile(copy));  // /proc/<pid>/exe now ends in " (deleted)"
  // Matching must drop the " (deleted)" ending to find the copy by its exact, case-kept name.
  EXPECT_TRUE(contains(platform::findProcessesByName("Penwright_copy.exe", true), pid));
  EXPECT_TRUE(platform::killProcess(pid));
  EXPECT_EQ(platform::waitProcess(pid, 5000), -SIGKILL);
}

TEST_F(ProcessTest, StartDetachedLeavesNoChild) {
  std::string out = root() + "/detached";
  // The pid is written to a temporary file and renamed, so waitForPath never sees a partly written
  // file.
  ASSERT_TRUE(platform::startDetached({"sh", "-c", "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"", "sh", out}));
  // The intermediate process is already reaped and the program is not our child.
  errno = 0;
  // waitpid(-1) failing with ECHILD means this process has no children at all, reaped or not.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ASSERT_TRUE(platform_test::waitForPath(out));
  auto text = platform::readFile(out);
  ASSERT_TRUE(text.has_value());
  // The shell's pid differs from ours, so the program really ran in another process.
  EXPECT_NE(std::stoi(*text), getpid());

  EXPECT_FALSE(platform::startDetached({root() + "/no-such-program"}));
  EXPECT_FALSE(platform::startDetached({"penwright-no-such-program-in-path"}));
  EXPECT_FALSE(platform::startDetached({}));
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(ProcessTest, Ids) {
  EXPECT_EQ(platform::currentProcessId(), static_cast<uint32_t>(getpid()));
  // On Linux the main thread's id equals the process id; any other thread gets a different one.
  EXPECT_EQ(platform::currentThreadId(), static_cast<uint32_t>(getpid()));  // the main thread
  uint32_t other = 0;
  std::thread([&] { other = platform::currentThreadId(); }).join();
  EXPECT_NE(other, platform::currentThreadId());
}

}  // namespace

namespace {

// The first child of pid, waiting up to 5 s for it to appear.
pid_t firstChildOf(pid_t pid) {
  // The children file lists the main thread's child pids separated by spaces; it is polled 500
  // times at 10 ms, about 5 s, and -1 means none appeared.
  std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    long child = 0;
    if (in >> child && child > 0) return static_cast<pid_t>(child);
    usleep(10000);
  }
  return -1;
}

TEST_F(ProcessTest, DescendantsFollowTheParentLinks) {
  pid_t self = ::getpid();
  // sh keeps running while its sleep runs, so the sleep is a grandchild.
  pid_t child = platform::startProcess({"/bin/sh", "-c", "sleep 30; :"});
  ASSERT_GT(child, 0);
  pid_t grandchild = firstChildOf(child);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(platform::isDescendantOf(child, self));
  EXPECT_TRUE(platform::isDescendantOf(grandchild, self));
  EXPECT_TRUE(platform::isDescendantOf(grandchild, child));
  // isDescendantOf is strict: a process is never its own descendant, and the link is followed from
  // child to parent only.
  EXPECT_FALSE(platform::isDescendantOf(self, self)) << "a process is not its own descendant";
  EXPECT_FALSE(platform::isDescendantOf(child, grandchild));
  EXPECT_FALSE(platform::isDescendantOf(::getppid(), self));
  EXPECT_FALSE(platform::isDescendantOf(self, child));
  // Every process descends from init, except init itself.
  EXPECT_TRUE(platform::isDescendantOf(self, 1) || ::getpid() == 1);
  // Pid 0 on either side, and -1 as the ancestor, answer false.
  EXPECT_FALSE(platform::isDescendantOf(0, self));
  EXPECT_FALSE(platform::isDescendantOf(child, 0));
  EXPECT_FALSE(platform::isDescendantOf(child, -1));
  platform::killProcess(grandchild);
  platform::killProcess(child);
  platform::waitProcess(child, 5000);
  // After the child is reaped its /proc entry is gone, so the parent link can no longer be
  // followed.
  EXPECT_FALSE(platform::isDescendantOf(child, self)) << "gone";
}

TEST_F(ProcessTest, ConversationTalksOverOneSocketAndEndsTheGroup) {
  platform::Conversation child;
  // startConversation does no PATH search, so a bare "sh" fails to start.
  ASSERT_FALSE(platform::startConversation({"sh", "-c", "true"}, &child)) << "no PATH search";
  ASSERT_FALSE(platform::startConversation({"/no/such/program"}, &child));
  // The child echoes a line, then starts a grandchild and waits.
  ASSERT_TRUE(platform::startConversation({"/bin/sh", "-c", "read line; echo \"got $line\"; sleep 30"}, &child));
  ASSERT_GT(child.pid, 0);
  const std::string line = "hello\n";
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
  ASSERT_EQ(::send(child.fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  std::string answer;
  char c;
  while (answer.size() < 100 && ::read(child.fd, &c, 1) == 1 && c != '\n') answer.push_back(c);
  EXPECT_EQ(answer, "got hello");
  // Its own session, so it has no terminal to fall back to.
  EXPECT_EQ(::getsid(child.pid), child.pid);
  pid_t sleeper = firstChildOf(child.pid);
  ASSERT_GT(sleeper, 0);
  pid_t pid = child.pid;
  platform::endConversation(&child);
  EXPECT_EQ(child.pid, -1);
  EXPECT_EQ(child.fd, -1);
  // Gives the sleeper up to 200 × 10 ms = 2 s to end after the group is signalled.
  for (int i = 0; i < 200 && isRunning(sleeper); ++i) usleep(10000);
  EXPECT_FALSE(isRunning(sleeper)) << "the whole process group ended";
  EXPECT_FALSE(isRunning(pid));
  platform::endConversation(&child);  // twice is harmless
}

TEST_F(ProcessTest, WritingToAConversationThatEndedFailsQuietly) {
  platform::Conversation child;
  ASSERT_TRUE(platform::startConversation({"/bin/sh", "-c", "exit 0"}, &child));
  platform::waitProcess(child.pid, 5000);
  // Set to -1 so endConversation does not signal or wait for a pid that has already been reaped.
  child.pid = -1;  // reaped already
  std::string text(1 << 16, 'x');
  ssize_t sent = 0;
  // The first sends of 64 KiB may still fit in the socket buffer, so up to 20 are tried until one
  // fails.
  for (int i = 0; i < 20 && sent >= 0; ++i) sent = ::send(child.fd, text.data(), text.size(), MSG_NOSIGNAL);
  EXPECT_LT(sent, 0) << "EPIPE, and no SIGPIPE ended this process";
  platform::endConversation(&child);
}

}  // namespace
