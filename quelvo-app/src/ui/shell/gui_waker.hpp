#pragma once
// Wakes the window's event loop from any thread, so that the window draws a new frame or
// closes. Requests that come while one is still pending fold into it.
//
// Every request makes `fd()` readable (an eventfd, which needs no X and is safe to write from a
// signal or Xlib's handlers). Until the window says it waits on that descriptor
// (`wake_by_fd_only`), a request also pushes one SDL event, for a loop that sleeps in SDL's
// own wait; on X11 the window waits on the descriptor beside the X connection instead, so no
// thread but the GUI thread ever makes SDL talk to the X server.
//
// Any thread may call `request_repaint` and `request_quit`; the GUI thread calls
// `repaint_seen` when a frame starts (before it copies the engine's state), so that every
// request until then folds into one, and `close` before SDL shuts down, after which requests
// do nothing. Ownership: shared by the window, the UiContextCell and whoever wakes it; the
// descriptor is closed with the last owner.
#include <atomic>
#include <cstdint>

namespace quelvo::ui {

class GuiWaker {
 public:
  explicit GuiWaker(std::uint32_t event_type) noexcept;
  ~GuiWaker();
  GuiWaker(const GuiWaker&) = delete;
  GuiWaker& operator=(const GuiWaker&) = delete;

  std::uint32_t event_type() const noexcept { return event_type_; }

  // Never blocks, never fails.
  void request_repaint() noexcept;
  // Closes the window like its close button. Never blocks.
  void request_quit() noexcept;
  // A frame is starting: the next request wakes the loop again.
  void repaint_seen() noexcept { pending_.store(false, std::memory_order_release); }
  // No more SDL events from now on; waits for requests already inside SDL to leave it.
  void close() noexcept;

  // GUI thread: the loop waits on `fd()` itself, so requests push no SDL events.
  void wake_by_fd_only() noexcept { push_sdl_.store(false, std::memory_order_release); }
  // Readable after any request; -1 when no eventfd could be made (then only SDL events wake).
  int fd() const noexcept { return fd_; }
  // Makes `fd()` unreadable again (what it says is kept in the flags below).
  void drain() const noexcept;
  // Whether a repaint was asked for since the last frame started.
  bool repaint_pending() const noexcept { return pending_.load(std::memory_order_acquire); }
  bool quit_requested() const noexcept { return quit_.load(std::memory_order_acquire); }

  // How many SDL events were pushed (for tests).
  std::uint64_t pushed() const noexcept { return pushed_.load(std::memory_order_relaxed); }

 private:
  bool push(std::uint32_t type) noexcept;
  void signal_fd() const noexcept;

  std::uint32_t event_type_;
  int fd_ = -1;
  std::atomic<bool> push_sdl_{true};
  std::atomic<bool> pending_{false};
  std::atomic<bool> quit_{false};
  std::atomic<bool> closed_{false};
  std::atomic<int> inside_{0};
  std::atomic<std::uint64_t> pushed_{0};
};

}  // namespace quelvo::ui
