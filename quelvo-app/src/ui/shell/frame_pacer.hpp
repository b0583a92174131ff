#pragma once
// When the window draws its next frame. Three kinds of reasons ask for one:
// - input (keys, pointer, window events): drawn at once, and once more after it, because ImGui
//   settles hover and layout one frame late;
// - the engine's repaint requests: drawn at once after a quiet spell, but at most one frame per
//   `engine_spacing` while they keep coming, so a chat flood costs the meter's cadence and no
//   more; every request is still answered by a frame that copies the state after it;
// - the app's timed requests (the moving meter, a pending save): drawn when their delay is up.
//
// A plain value owned by the window loop on the GUI thread; it reads no clock of its own, so a
// test can drive it with made-up instants.
#include <chrono>
#include <optional>

namespace quelvo::ui {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  // Frames drawn after an input event.
  static constexpr int FRAMES_AFTER_INPUT = 2;

  explicit FramePacer(std::chrono::milliseconds engine_spacing) noexcept : spacing_(engine_spacing) {}

  void input() noexcept { now_frames_ = FRAMES_AFTER_INPUT; }
  // The engine changed what the window shows.
  void engine_repaint(TimePoint now) noexcept;
  // The frame that started at `start` and ended at `end` asked for another one `delay` after
  // it started (0: at once), so a moving meter keeps its period; a frame slower than that
  // still leaves the thread a quarter of the delay to rest.
  void app_request(std::chrono::milliseconds delay, TimePoint start, TimePoint end) noexcept;

  // Whether a frame is due at `now`.
  bool due(TimePoint now) const noexcept;
  // When the next frame falls due, if no more requests come; none: only a request wakes us.
  std::optional<TimePoint> next_deadline() const noexcept;

  // A frame starts at `now` (before it copies the engine's state): it answers every request
  // so far, except a pending second frame after input.
  void frame_started(TimePoint now) noexcept;

 private:
  std::chrono::milliseconds spacing_;
  int now_frames_ = 1;  // the first frame is drawn at once
  std::optional<TimePoint> engine_at_;
  std::optional<TimePoint> timed_at_;
  std::optional<TimePoint> last_frame_;
};

}  // namespace quelvo::ui
