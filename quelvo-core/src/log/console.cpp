#include "log/console.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvo::log {

bool colours_from_no_color(const char* value) noexcept { return value == nullptr || *value == '\0'; }

bool console_colours_from_env() noexcept { return colours_from_no_color(std::getenv("NO_COLOR")); }

namespace {

bool may_raise_sigpipe(int fd) noexcept {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return true;  // unknown: keep the guard
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

}  // namespace

ConsoleOutput::ConsoleOutput(int fd, bool colours) noexcept
    : fd_(fd), colours_(colours), may_raise_sigpipe_(may_raise_sigpipe(fd)) {}

void ConsoleOutput::write_line(std::string_view line) noexcept {
  std::lock_guard lock(mutex_);
  if (!may_raise_sigpipe_) {
    while (!line.empty()) {
      const auto n = ::write(fd_, line.data(), line.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      line.remove_prefix(static_cast<std::size_t>(n));
    }
    return;
  }
  // A console whose reader has gone (a closed pipe) must not end the program: SIGPIPE is held
  // back on this thread while writing, and the one that a failed write raised is taken away.
  sigset_t pipe_signal;
  sigset_t old_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  bool broken_pipe = false;
  while (!line.empty()) {
    const auto n = ::write(fd_, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) broken_pipe = true;
    if (n <= 0) break;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  if (broken_pipe && sigismember(&old_mask, SIGPIPE) != 1) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

}  // namespace quelvo::log
