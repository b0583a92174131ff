#pragma once
// UiContextCell and the RepaintCallback built over it.
//
// The cell is a write-once slot for the window's waker: empty until the window exists, filled
// once by the app creator on the GUI thread, never emptied. Any thread may read it; reading
// takes no lock. A request to close the window (a stop signal) that comes before the window
// exists is kept and passed on when the cell is filled. The callback asks the window for a new frame when the cell is filled and
// does nothing before.
#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>

#include "engine/shared_state.hpp"
#include "ui/shell/gui_waker.hpp"

namespace quelvo::pipeline {

class UiContextCell {
 public:
  // Fills the cell; false (and `waker` released) when it already holds one.
  bool set(std::shared_ptr<ui::GuiWaker> waker);
  // The waker, or nullptr while the window does not exist yet.
  ui::GuiWaker* get() const noexcept { return ptr_.load(std::memory_order_acquire); }

  // Asks the window to close like its close button: at once when it exists, else as soon as
  // the cell is filled, and ends the wait of a window that is still opening (`quit_token`).
  // Any thread; it may take the fillers' lock briefly.
  void request_quit() noexcept;
  // Stopped once a quit has been asked for; for the window's opening, which has no waker yet.
  std::stop_token quit_token() const noexcept { return quit_.get_token(); }

 private:
  std::mutex set_mutex_;  // between fillers and quit requests; repaint readers never take it
  std::shared_ptr<ui::GuiWaker> owned_;
  bool quit_requested_ = false;
  std::stop_source quit_;
  std::atomic<ui::GuiWaker*> ptr_{nullptr};
};

using UiContextCellPtr = std::shared_ptr<UiContextCell>;

// The engine's repaint request over `cell`.
engine::RepaintCallback make_repaint_callback(UiContextCellPtr cell);

}  // namespace quelvo::pipeline
