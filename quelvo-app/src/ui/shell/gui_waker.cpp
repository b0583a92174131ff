/*
 * Wakes the GUI loop through an eventfd and, unless the loop waits on that descriptor, an SDL
 * event. A pending flag folds repeated repaint requests into one wake-up, and close waits out
 * requests still inside.
 */
#include "ui/shell/gui_waker.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <SDL.h>

namespace quelvo::ui {

GuiWaker::GuiWaker(std::uint32_t event_type) noexcept
    : event_type_(event_type), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

GuiWaker::~GuiWaker() {
  if (fd_ >= 0) ::close(fd_);
}

void GuiWaker::signal_fd() const noexcept {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void GuiWaker::drain() const noexcept {
  if (fd_ < 0) return;
  std::uint64_t count = 0;
  // One read resets the eventfd counter to zero, so one drain clears any number of signals.
  while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

bool GuiWaker::push(std::uint32_t type) noexcept {
  SDL_Event ev{};
  ev.type = type;
  if (SDL_PushEvent(&ev) != 1) return false;
  pushed_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void GuiWaker::request_repaint() noexcept {
  inside_.fetch_add(1);
  // Only the request that flips pending_ from false to true signals; later ones fold into it until
  // repaint_seen clears the flag.
  if (!closed_.load() && !pending_.exchange(true, std::memory_order_acq_rel)) {
    signal_fd();
    // With neither an event nor the descriptor, the next request must try again.
    if (push_sdl_.load(std::memory_order_acquire) && !push(event_type_) && fd_ < 0)
      pending_.store(false, std::memory_order_release);
  }
  inside_.fetch_sub(1);
}

void GuiWaker::request_quit() noexcept {
  inside_.fetch_add(1);
  if (!closed_.load()) {
    quit_.store(true, std::memory_order_release);
    signal_fd();
    if (push_sdl_.load(std::memory_order_acquire)) push(SDL_QUIT);
  }
  inside_.fetch_sub(1);
}

// Spins until every request that passed the closed_ check has left.
void GuiWaker::close() noexcept {
  // Sequentially consistent on both sides: a request either sees the close or is seen inside.
  closed_.store(true);
  while (inside_.load() > 0) std::this_thread::yield();
}

}  // namespace quelvo::ui
