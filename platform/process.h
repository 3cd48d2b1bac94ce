// Starting, waiting for, finding and ending processes. No shell is involved
// unless the caller asks for one with shellCommand().
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Exit code reported when the wait timed out and the process still runs.
inline constexpr int kStillActive = 259;
// Time-out value meaning "wait for the end".
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// argv for /bin/sh -c text: only for command lines that really come from outside.
std::vector<std::string> shellCommand(const std::string& text);

// Starts argv[0] (searched in PATH when it has no "/") with argv, stdin from
// /dev/null, no descriptors inherited beyond 0-2. Returns the pid, or -1.
pid_t startProcess(const std::vector<std::string>& argv);

// Waits for a child started by startProcess. Returns its exit code, -N for a
// death by signal N, kStillActive when timeoutMs passed (the child keeps running
// and may be waited for again), or -1 when it is not our child.
int waitProcess(pid_t pid, uint32_t timeoutMs);

// startProcess + waitProcess. Returns 1 when the process cannot be started.
int runProcess(const std::vector<std::string>& argv, uint32_t timeoutMs);

// Starts argv without waiting, in a session of its own with stdin, stdout and
// stderr on /dev/null, so it outlives the starter's terminal and holds none of
// its pipes; the child is reaped by a detached grandchild so no zombie stays
// behind. Returns true when it started.
bool startDetached(const std::vector<std::string>& argv);

// Pids of running processes whose executable base name equals name. A wire name
// "X.exe" matches an executable "X". caseSensitive=false compares ASCII letters
// without case. Our own process is included when it matches.
std::vector<pid_t> findProcessesByName(const std::string& name, bool caseSensitive);

// SIGKILL to pid. True when the signal was delivered.
bool killProcess(pid_t pid);

// A child spoken to over one socket: its stdin and stdout are the other end
// (stderr is /dev/null), so a write to a child that died fails with EPIPE
// instead of raising SIGPIPE. It runs in a session of its own, without a
// controlling terminal, as the leader of its own process group.
struct Conversation {
  pid_t pid = -1;
  int fd = -1;  // ours: read the child's output, write its input (send with MSG_NOSIGNAL)
};

// Starts argv (argv[0] an absolute path: no PATH search). False when it cannot start.
bool startConversation(const std::vector<std::string>& argv, Conversation* child);

// Ends a child started by startConversation and everything in its process
// group (SIGKILL), reaps it and closes our socket. Safe to call twice.
void endConversation(Conversation* child);

// True when ancestor is a proper ancestor of pid: a parent, its parent, and so
// on, following the parent links in /proc/<pid>/stat. False for pid itself,
// for pids that are not running, and for ancestor <= 0.
bool isDescendantOf(pid_t pid, pid_t ancestor);

// Own process id and thread id.
uint32_t currentProcessId();
uint32_t currentThreadId();

}  // namespace platform
