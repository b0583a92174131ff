#pragma once
// Counts the frames the window draws and, about once a second while frames are drawn, logs
// how many at DEBUG level on target `quelvo::ui` ("fotogramas", fields frames and ms, the
// span they were counted over). An idle window draws nothing and so logs nothing: the count
// of a span ends with the first frame after it.
//
// A plain value owned by the window loop on the GUI thread.
#include <chrono>
#include <cstdint>
#include <optional>

namespace quelvo::ui {

class FrameCounter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds SPAN{1000};

  // One frame drawn at `now`; gives the finished span's count (this frame included) once
  // SPAN has passed since the span began.
  struct Span {
    std::uint64_t frames;
    std::chrono::milliseconds length;
  };
  std::optional<Span> frame(Clock::time_point now) noexcept;

  // Counts a frame and logs a finished span.
  void frame_and_log(Clock::time_point now);

 private:
  std::optional<Clock::time_point> start_;
  std::uint64_t frames_ = 0;
};

}  // namespace quelvo::ui
