/*
 * Runs a private Xvfb in a forked child with -displayfd, so the server picks a free display and
 * writes its number to a pipe. The parent reads that number into display_ as ":N", and the
 * destructor sends SIGTERM and reaps the child. DisplaySetting swaps DISPLAY for a scope and puts
 * it back.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace penwright_test {

Xvfb::Xvfb(const std::string& screen) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
    }
    std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return;
  }
  // Reads one byte per poll, each poll waiting up to 10 s, until a newline or EOF; the parent
  // closed its write end above, so a failed exec ends the loop at EOF instead of at the timeout.
  std::string number;
  struct pollfd wait {fds[0], POLLIN, 0};
  while (::poll(&wait, 1, 10000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

DisplaySetting::DisplaySetting(const std::string& display) {
  const char* saved = ::getenv("DISPLAY");
  had_ = saved != nullptr;
  if (had_) saved_ = saved;
  if (display.empty())
    ::unsetenv("DISPLAY");
  else
    ::setenv("DISPLAY", display.c_str(), 1);
}

DisplaySetting::~DisplaySetting() {
  if (had_)
    ::setenv("DISPLAY", saved_.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
}

}  // namespace penwright_test
