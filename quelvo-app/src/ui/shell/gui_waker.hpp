#pragma once
// Wakes the window's event loop from any thread by pushing one SDL user event, so that the
// window draws a new frame. Requests that come while one is still queued fold into it.
//
// Any thread may call `request_repaint` and `request_quit`; the GUI thread calls
// `repaint_seen` when a frame starts (before it copies the engine's state), so that every
// request until then folds into the one event, and `close` before SDL shuts down, after which
// requests do nothing.
#include <atomic>
#include <cstdint>

namespace quelvo::ui {

class GuiWaker {
 public:
  explicit GuiWaker(std::uint32_t event_type) noexcept : event_type_(event_type) {}
  GuiWaker(const GuiWaker&) = delete;
  GuiWaker& operator=(const GuiWaker&) = delete;

  std::uint32_t event_type() const noexcept { return event_type_; }

  // Never blocks, never fails.
  void request_repaint() noexcept;
  // Pushes SDL's quit event, which closes the window like its close button. Never blocks.
  void request_quit() noexcept;
  // A frame is starting: the next request pushes a new event.
  void repaint_seen() noexcept { pending_.store(false, std::memory_order_release); }
  // No more events from now on; waits for requests already inside SDL to leave it.
  void close() noexcept;

  // How many events were pushed (for tests).
  std::uint64_t pushed() const noexcept { return pushed_.load(std::memory_order_relaxed); }

 private:
  std::uint32_t event_type_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> closed_{false};
  std::atomic<int> inside_{0};
  std::atomic<std::uint64_t> pushed_{0};
};

}  // namespace quelvo::ui
