#pragma once
// A source over samples held in memory, in segments of one rate and channel count each, for
// the meter and player tests. Owned by whoever holds it (usually the Metered under test).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "player/source.hpp"

namespace quelvo::player::testing {

struct Segment {
  std::uint32_t rate = 48000;
  std::uint16_t channels = 1;
  std::vector<float> samples;
};

class FakeSource final : public Source {
 public:
  explicit FakeSource(std::vector<Segment> segments) : segments_(std::move(segments)) {}

  std::size_t read(std::span<float> out) override {
    while (seg_ < segments_.size() && pos_ == segments_[seg_].samples.size()) {
      ++seg_;
      pos_ = 0;
    }
    if (seg_ == segments_.size()) return 0;
    const auto& s = segments_[seg_];
    rate_ = s.rate;
    channels_ = s.channels;
    const std::size_t n = std::min(out.size(), s.samples.size() - pos_);
    std::copy_n(s.samples.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }
  std::uint32_t sample_rate() const override {
    return seg_ < segments_.size() ? segments_[seg_].rate : rate_;
  }
  std::uint16_t channels() const override {
    return seg_ < segments_.size() ? segments_[seg_].channels : channels_;
  }
  std::optional<std::chrono::nanoseconds> total_duration() const override { return std::nullopt; }
  std::expected<void, SeekError> try_seek(std::chrono::nanoseconds) override { return {}; }

 private:
  std::vector<Segment> segments_;
  std::size_t seg_ = 0;
  std::size_t pos_ = 0;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
};

// `seconds` of a sine at `hz`, the same value in every channel of a frame.
inline std::vector<float> sine(float hz, std::uint32_t rate, std::uint16_t channels, double seconds,
                               float amplitude = 1.0f) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> v;
  v.reserve(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const float x = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    for (std::uint16_t c = 0; c < channels; ++c) v.push_back(x);
  }
  return v;
}

}  // namespace quelvo::player::testing
