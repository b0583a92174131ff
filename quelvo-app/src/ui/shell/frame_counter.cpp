/*
 * Counts frames over spans of at least SPAN and hands back each finished span's count.
 */
#include "ui/shell/frame_counter.hpp"

#include "log/log.hpp"

namespace quelvo::ui {

std::optional<FrameCounter::Span> FrameCounter::frame(Clock::time_point now) noexcept {
  if (!start_) start_ = now;
  ++frames_;
  const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(now - *start_);
  // Frames at 0, 500 and 1000 ms end one span of 3 frames over 1000 ms. The next span starts at
  // 1000 ms with no frames counted.
  if (length < SPAN) return std::nullopt;
  const Span done{frames_, length};
  start_ = now;
  frames_ = 0;
  return done;
}

void FrameCounter::frame_and_log(Clock::time_point now) {
  if (const auto span = frame(now); span && log::enabled(log::Level::Debug, "quelvo::ui"))
    log::debug("quelvo::ui", "fotogramas",
               {log::shown("frames", static_cast<std::int64_t>(span->frames)),
                log::shown("ms", static_cast<std::int64_t>(span->length.count()))});
}

}  // namespace quelvo::ui
