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

template <std::size_t Active>
void Metered::measure_bands(std::span<const float> samples) noexcept {
  // Work on local copies so that the filter states stay in registers. Only the first
  // `Active` bands run: the others have zero coefficients and output 0.0 whatever comes in
  // (also for a NaN or an infinity, which a multiplication by zero would not give).
  std::array<Biquad, 5> bands = bands_;
  std::array<float, 5> sums = sums_;
  std::uint32_t count = count_;
  const std::uint32_t window = window_;
  for (const float x : samples) {
    for (std::size_t k = 0; k < Active; ++k) {
      const float y = bands[k].step(x);
      sums[k] += y * y;
    }
    if (count != COUNT_MAX) ++count;
    if (count >= window) {
      const float n = static_cast<float>(count < LEVEL_COUNT_CAP ? count : LEVEL_COUNT_CAP);
      std::array<float, 5> levels{};
      for (std::size_t k = 0; k < 5; ++k) {
        float level = std::sqrt(std::sqrt(sums[k] / n));  // √RMS
        if (std::isnan(level)) level = 1.0f;
        else if (level > 1.0f) level = 1.0f;
        levels[k] = level;
      }
      band_levels_->publish(levels);
      sums = {};
      count = 0;
    }
  }
  bands_ = bands;
  sums_ = sums;
  count_ = count;
}

void Metered::measure(std::span<const float> samples) noexcept {
  switch (active_) {
    case 0: measure_bands<0>(samples); break;
    case 1: measure_bands<1>(samples); break;
    case 2: measure_bands<2>(samples); break;
    case 3: measure_bands<3>(samples); break;
    case 4: measure_bands<4>(samples); break;
    default: measure_bands<5>(samples); break;
  }
}

std::expected<void, SeekError> Metered::try_seek(std::chrono::nanoseconds) {
  return std::unexpected(SeekError{SeekError::Kind::NotSupported, "Metered"});
}

}  // namespace quelvo::player
