/*
 * Turns SIGINT, SIGTERM and SIGHUP into a close request. Every helper builds its set with
 * stop_set, so blocking, unblocking and the signalfd always cover the same three signals.
 * StopWatcher opens a signalfd and an eventfd and polls both on its own thread. Each signal read
 * is logged, asks the cell to quit and sends the engine Shutdown. The destructor's write to the
 * eventfd ends the loop so that the thread can be joined.
 */
#include "stop_signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "log/log.hpp"

namespace quelvo::app {

namespace {

constexpr const char* TARGET = "quelvo";

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

const char* signal_name(std::uint32_t sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "?";
  }
}

}  // namespace

void block_stop_signals() noexcept {
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblock_stop_signals() noexcept {
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int open_stop_signal_fd() noexcept {
  const sigset_t set = stop_set();
  // Non-blocking, unlike the watcher's own, so a read from it returns at once when no signal is
  // pending.
  return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

StopWatcher::StopWatcher(pipeline::UiContextCellPtr cell, sync::Sender<engine::EngineCommand> engine)
    : cell_(std::move(cell)), engine_(std::move(engine)) {
  const sigset_t set = stop_set();
  signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (signal_fd_ >= 0 && wake_fd_ >= 0) {
    try {
      thread_ = std::thread([this] { run(); });
      return;
    } catch (const std::system_error&) {
    }
  }
  // Reached when either descriptor or the thread could not be made; the destructor closes
  // whichever descriptor did open.
  log::warn(TARGET, "no se pudieron vigilar las señales de cierre");
  unblock_stop_signals();
}

StopWatcher::~StopWatcher() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    // Repeated only while interrupted by a signal; any nonzero count makes the eventfd readable.
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void StopWatcher::run() {
  pthread_setname_np(pthread_self(), "quelvo-signals");
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake descriptor is checked before a pending signal, so the destructor's join never waits
    // behind signal handling.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    // A short or failed read is skipped and the poll resumes.
    if (::read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    log::info(TARGET, "señal de cierre recibida", {log::text("senal", signal_name(info.ssi_signo))});
    cell_->request_quit();
    engine_.send(engine::EngineCommand(engine::EngineCommand::Shutdown{}));  // gone already: dropped
  }
}

}  // namespace quelvo::app
