/*
 * Wakes the GUI thread from any thread with a custom SDL event, with at most one pending; close
 * stops new pushes and waits for calls already in flight.
 */
#include "ui/gui_waker.hpp"

#include <thread>

#include <SDL.h>

namespace quelvo::ui {

void GuiWaker::request_repaint() noexcept {
  inside_.fetch_add(1, std::memory_order_acq_rel);
  if (!closed_.load(std::memory_order_acquire) && !pending_.exchange(true, std::memory_order_acq_rel)) {
    SDL_Event ev{};
    ev.type = event_type_;
    // If the push fails, pending_ is cleared so that a later call tries again.
    if (SDL_PushEvent(&ev) == 1) pushed_.fetch_add(1, std::memory_order_relaxed);
    else pending_.store(false, std::memory_order_release);
  }
  inside_.fetch_sub(1, std::memory_order_acq_rel);
}

void GuiWaker::close() noexcept {
  closed_.store(true, std::memory_order_release);
  while (inside_.load(std::memory_order_acquire) > 0) std::this_thread::yield();
}

}  // namespace quelvo::ui
