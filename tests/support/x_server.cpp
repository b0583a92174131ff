/*
 * Starts Xvfb as a child process and learns its display through -displayfd: the child writes the
 * number to a pipe once it is ready, and the constructor reads it. The destructor terminates and
 * reaps the server; pause and resume stop and continue it with signals, and kill ends it at once
 * and reaps it.
 */
#include "support/x_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/x_client.hpp"

namespace quelvo::testing {

Xvfb::Xvfb() {
  int fds[2];
  // Without a pipe pid_ stays -1, so ok() is false.
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    // The server's output goes to /dev/null, not into the test's output.
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x700x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // A failed fork leaves pid_ negative, which ok() and every method check.
  if (pid_ < 0) {
    ::close(fds[0]);
    return;
  }
  // Xvfb writes its display number once it is ready for clients.
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  // "1\n" gives ":1"; when Xvfb ends before writing, the pipe reaches end of file and display_
  // stays empty.
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
  // After kill() pid_ is -1, so the server is not signalled or waited for twice.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);  // a paused server takes the SIGTERM only once it runs
    ::waitpid(pid_, nullptr, 0);
  }
}

void Xvfb::pause() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void Xvfb::resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void Xvfb::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool x_window_named(const std::string& display, const std::string& name) {
  XClient x(display);
  return x.window_named(name) != 0;
}

}  // namespace quelvo::testing
