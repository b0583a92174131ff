#include "ui/shell/gui_waker.hpp"

#include <thread>

#include <SDL.h>

namespace quelvo::ui {

void GuiWaker::request_repaint() noexcept {
  inside_.fetch_add(1);
  if (!closed_.load() && !pending_.exchange(true, std::memory_order_acq_rel)) {
    SDL_Event ev{};
    ev.type = event_type_;
    if (SDL_PushEvent(&ev) == 1) pushed_.fetch_add(1, std::memory_order_relaxed);
    else pending_.store(false, std::memory_order_release);
  }
  inside_.fetch_sub(1);
}

void GuiWaker::request_quit() noexcept {
  inside_.fetch_add(1);
  if (!closed_.load()) {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
  }
  inside_.fetch_sub(1);
}

void GuiWaker::close() noexcept {
  // Sequentially consistent on both sides: a request either sees the close or is seen inside.
  closed_.store(true);
  while (inside_.load() > 0) std::this_thread::yield();
}

}  // namespace quelvo::ui
