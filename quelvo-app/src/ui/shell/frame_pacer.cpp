#include "ui/shell/frame_pacer.hpp"

#include <algorithm>

namespace quelvo::ui {

void FramePacer::engine_repaint(TimePoint now) noexcept {
  if (engine_at_) return;  // one frame is already due for earlier requests; it answers this one too
  engine_at_ = last_frame_ ? std::max(now, *last_frame_ + spacing_) : now;
}

void FramePacer::app_request(std::chrono::milliseconds delay, TimePoint start, TimePoint end) noexcept {
  if (delay.count() <= 0) {
    now_frames_ = std::max(now_frames_, 1);
    return;
  }
  const TimePoint at = std::max(start + delay, end + delay / 4);
  if (!timed_at_ || at < *timed_at_) timed_at_ = at;
}

std::optional<FramePacer::TimePoint> FramePacer::next_deadline() const noexcept {
  if (engine_at_ && timed_at_) return std::min(*engine_at_, *timed_at_);
  return engine_at_ ? engine_at_ : timed_at_;
}

bool FramePacer::due(TimePoint now) const noexcept {
  if (now_frames_ > 0) return true;
  const auto at = next_deadline();
  return at && *at <= now;
}

void FramePacer::frame_started(TimePoint now) noexcept {
  if (now_frames_ > 0) --now_frames_;
  engine_at_.reset();
  timed_at_.reset();  // a frame that still wants the next one asks again
  last_frame_ = now;
}

}  // namespace quelvo::ui
