#include "player/levels.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace quelvo::player {

namespace {
constexpr std::uint32_t COUNT_MAX = std::numeric_limits<std::uint32_t>::max();
}

BandLevels::BandLevels() noexcept {
  for (auto& c : cells_) c.store(std::bit_cast<std::uint32_t>(0.0f), std::memory_order_relaxed);
}

void BandLevels::publish(const std::array<float, 5>& levels) noexcept {
  for (std::size_t k = 0; k < 5; ++k) cells_[k].store(std::bit_cast<std::uint32_t>(levels[k]), std::memory_order_relaxed);
}

void BandLevels::clear() noexcept {
  for (auto& c : cells_) c.store(std::bit_cast<std::uint32_t>(0.0f), std::memory_order_relaxed);
}

std::array<float, 5> BandLevels::load() const noexcept {
  std::array<float, 5> out{};
  for (std::size_t k = 0; k < 5; ++k) out[k] = std::bit_cast<float>(cells_[k].load(std::memory_order_relaxed));
  return out;
}

std::uint32_t level_window(std::uint32_t sample_rate, std::uint16_t channels) noexcept {
  const std::uint64_t w = std::uint64_t{channels} * std::uint64_t{sample_rate / 20};
  if (w == 0) return 1;
  if (w >= COUNT_MAX) return COUNT_MAX;
  return static_cast<std::uint32_t>(w);
}

Biquad Biquad::band_pass(float two_pi_f, float fs) noexcept {
  const float w0 = two_pi_f / fs;
  const float alpha = std::sin(w0) / 2.8f;  // sin(w0) / (2·Q), Q = 1.4
  const float a0 = 1.0f + alpha;
  Biquad q;
  q.b0 = alpha / a0;
  q.b1 = 0.0f;
  q.b2 = -alpha / a0;
  q.a1 = -2.0f * std::cos(w0) / a0;
  q.a2 = (1.0f - alpha) / a0;
  return q;
}

Metered::Metered(std::unique_ptr<Source> inner, std::shared_ptr<BandLevels> band_levels)
    : inner_(std::move(inner)), band_levels_(std::move(band_levels)) {
  sample_rate_ = inner_->sample_rate();
  configure_bands(inner_->sample_rate(), inner_->channels());
}

void Metered::configure_bands(std::uint32_t sample_rate, std::uint16_t channels) noexcept {
  window_ = level_window(sample_rate, channels);
  sample_rate_ = sample_rate;
  const float fs = static_cast<float>(sample_rate);
  active_ = 0;
  for (std::size_t k = 0; k < 5; ++k) {
    if (sample_rate <= MAX_FILTER_RATE && 0.5f * fs > LEVEL_BANDS_HZ[k]) {
      bands_[k] = Biquad::band_pass(LEVEL_BANDS_TWO_PI_HZ[k], fs);
      ++active_;  // the centres rise, so the active bands are always the first ones
    } else {
      bands_[k] = Biquad{};
    }
  }
  sums_ = {};
  count_ = 0;
}

std::size_t Metered::read(std::span<float> out) {
  const std::size_t n = inner_->read(out);
  if (n == 0) {
    band_levels_->clear();
    return 0;
  }
  // A decoder never mixes rates within one read, so checking once per read is checking at
  // the first sample of the new rate.
  if (inner_->sample_rate() != sample_rate_) configure_bands(inner_->sample_rate(), inner_->channels());
  measure(out.first(n));
  return n;
}

namespace {

// Four bands side by side: each lane is one band's filter, computed in single precision
// exactly as one scalar filter would (same operations, same order), so the results are
// the same bit for bit while four filters share the time of one.
using f32x4 = float __attribute__((vector_size(16)));
using i32x4 = std::int32_t __attribute__((vector_size(16)));

struct Bank4 {
  f32x4 b0{}, b1{}, b2{}, a1{}, a2{}, y1{}, y2{}, sum{};
  i32x4 active{};  // all ones in the lanes of active bands

  void load(const std::array<Biquad, 5>& bands, const std::array<float, 5>& sums, std::size_t first,
            std::size_t count, std::size_t active_bands) noexcept {
    for (std::size_t lane = 0; lane < count; ++lane) {
      const std::size_t k = first + lane;
      const Biquad& q = bands[k];
      b0[lane] = q.b0;
      b1[lane] = q.b1;
      b2[lane] = q.b2;
      a1[lane] = q.a1;
      a2[lane] = q.a2;
      y1[lane] = q.y1;
      y2[lane] = q.y2;
      sum[lane] = sums[k];
      active[lane] = k < active_bands ? -1 : 0;
    }
  }

  void store(std::array<Biquad, 5>& bands, std::array<float, 5>& sums, std::size_t first, std::size_t count, float x1,
             float x2) const noexcept {
    for (std::size_t lane = 0; lane < count; ++lane) {
      const std::size_t k = first + lane;
      bands[k].x1 = x1;
      bands[k].x2 = x2;
      bands[k].y1 = y1[lane];
      bands[k].y2 = y2[lane];
      sums[k] = sum[lane];
    }
  }

  [[gnu::always_inline]] void step(float x, float x1, float x2) noexcept {
    const f32x4 y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    y2 = y1;
    y1 = y;
    // Inactive bands are masked out of the sums: a zero coefficient times a NaN or an
    // infinity is not zero, while an inactive band must read 0.0.
    sum += reinterpret_cast<f32x4>(reinterpret_cast<i32x4>(y * y) & active);
  }
};

float level_of(float sum, float n) noexcept {
  float level = std::sqrt(std::sqrt(sum / n));  // the fourth root of the mean square: √RMS
  if (std::isnan(level)) return 1.0f;
  return level > 1.0f ? 1.0f : level;
}

}  // namespace

void Metered::measure(std::span<const float> samples) noexcept {
  // Bands 0-3 in one bank, band 4 in lane 0 of the second.
  Bank4 lo, hi;
  lo.load(bands_, sums_, 0, 4, active_);
  hi.load(bands_, sums_, 4, 1, active_);
  // Every band takes the same input, so the previous two inputs are the same for all.
  float x1 = bands_[0].x1;
  float x2 = bands_[0].x2;
  std::uint32_t count = count_;
  const std::uint32_t window = window_;

  for (const float x : samples) {
    lo.step(x, x1, x2);
    hi.step(x, x1, x2);
    x2 = x1;
    x1 = x;
    if (count != COUNT_MAX) ++count;
    if (count >= window) [[unlikely]] {
      const float n = static_cast<float>(count < LEVEL_COUNT_CAP ? count : LEVEL_COUNT_CAP);
      band_levels_->publish({level_of(lo.sum[0], n), level_of(lo.sum[1], n), level_of(lo.sum[2], n),
                             level_of(lo.sum[3], n), level_of(hi.sum[0], n)});
      lo.sum = f32x4{};
      hi.sum = f32x4{};
      count = 0;
    }
  }

  lo.store(bands_, sums_, 0, 4, x1, x2);
  hi.store(bands_, sums_, 4, 1, x1, x2);
  count_ = count;
}

std::expected<void, SeekError> Metered::try_seek(std::chrono::nanoseconds) {
  return std::unexpected(SeekError{SeekError::Kind::NotSupported, "Metered"});
}

}  // namespace quelvo::player
