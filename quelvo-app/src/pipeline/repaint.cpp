/*
 * Fills the waker slot once, passes on a quit asked for earlier, and builds the engine's repaint
 * callback, which reads the slot without a lock.
 */
#include "pipeline/repaint.hpp"

namespace quelvo::pipeline {

bool UiContextCell::set(std::shared_ptr<ui::GuiWaker> waker) {
  std::lock_guard lock(set_mutex_);
  if (owned_ || !waker) return false;
  owned_ = std::move(waker);
  // Release pairs with get()'s acquire: a reader that sees this pointer also sees the stored
  // waker.
  ptr_.store(owned_.get(), std::memory_order_release);
  if (quit_requested_) owned_->request_quit();
  return true;
}

void UiContextCell::request_quit() noexcept {
  {
    std::lock_guard lock(set_mutex_);
    quit_requested_ = true;
    if (owned_) owned_->request_quit();
  }
  quit_.request_stop();
}

engine::RepaintCallback make_repaint_callback(UiContextCellPtr cell) {
  return engine::RepaintCallback([cell = std::move(cell)] {
    if (auto* w = cell->get()) w->request_repaint();
  });
}

}  // namespace quelvo::pipeline
