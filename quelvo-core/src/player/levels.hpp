#pragma once
// The five-band level meter.
//
// `BandLevels` is the shared block of five levels (0.0..=1.0) for the bands at 60, 250, 1000,
// 4000 and 12000 Hz. It lives in a std::shared_ptr held by the audio thread's handle, the
// audio thread, every `Metered` source and the window's shared state; it is never replaced.
// Any thread may call any of its operations: each cell is one relaxed atomic 32-bit word, no
// lock is taken, and the five cells are not read as one consistent set.
//
// `Metered` wraps a track's decoder. The audio thread builds it (and designs its filters),
// then hands it to the player; from then on only the render thread touches it. Every sample
// passes through unchanged, bit for bit, while five band-pass filters measure it; after each
// 50 ms of audio the five levels are published into the block.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

#include "player/source.hpp"

namespace quelvo::player {

inline constexpr std::array<float, 5> LEVEL_BANDS_HZ{60.0f, 250.0f, 1000.0f, 4000.0f, 12000.0f};
// 2π·f for each band, as single-precision constants (the filters are designed from these).
inline constexpr std::array<float, 5> LEVEL_BANDS_TWO_PI_HZ{376.99112f, 1570.7964f, 6283.1855f, 25132.742f,
                                                            75398.23f};
inline constexpr float LEVEL_Q = 1.4f;
// Above this sample rate no band is active (a 32-bit float no longer holds the rate exactly).
inline constexpr std::uint32_t MAX_FILTER_RATE = 16'777'216;
// The largest divisor of a window's mean.
inline constexpr std::uint32_t LEVEL_COUNT_CAP = 65'535;

class BandLevels {
 public:
  BandLevels() noexcept;
  BandLevels(const BandLevels&) = delete;
  BandLevels& operator=(const BandLevels&) = delete;

  // Stores the five levels into cells 0 to 4, in that order.
  void publish(const std::array<float, 5>& levels) noexcept;
  // Stores 0.0 into all five cells.
  void clear() noexcept;
  // Loads the five cells one after another.
  std::array<float, 5> load() const noexcept;

 private:
  std::array<std::atomic<std::uint32_t>, 5> cells_;
};

// Interleaved samples per 50 ms window: channels × (rate / 20), at least 1, at most 2^32 − 1.
std::uint32_t level_window(std::uint32_t sample_rate, std::uint16_t channels) noexcept;

// One second-order section in direct form I, coefficients already divided by a0. A band
// whose coefficients are all zero reads 0.0 whatever comes in (the meter masks it out).
struct Biquad {
  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  // The constant 0 dB peak-gain band-pass at centre 2π·f = `two_pi_f`, for rate `fs`.
  static Biquad band_pass(float two_pi_f, float fs) noexcept;

  float step(float x) noexcept {
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

class Metered final : public Source {
 public:
  // Takes the opened decoder; designs the filters for its rate and channel count.
  Metered(std::unique_ptr<Source> inner, std::shared_ptr<BandLevels> band_levels);

  // Designs the five filters for this rate and starts a new window from a zero state.
  void configure_bands(std::uint32_t sample_rate, std::uint16_t channels) noexcept;

  // Reads from the decoder, measures and returns the samples unchanged. At the decoder's end
  // the levels are cleared (a partial window is dropped). A change of the decoder's rate
  // starts a new design with the first sample at the new rate.
  std::size_t read(std::span<float> out) override;
  std::uint32_t sample_rate() const override { return inner_->sample_rate(); }
  std::uint16_t channels() const override { return inner_->channels(); }
  std::optional<std::chrono::nanoseconds> total_duration() const override { return inner_->total_duration(); }
  // Not supported: the meter's window would no longer match what plays.
  std::expected<void, SeekError> try_seek(std::chrono::nanoseconds position) override;

  // For tests and the benchmark.
  std::uint32_t window() const noexcept { return window_; }
  const std::array<Biquad, 5>& bands() const noexcept { return bands_; }

 private:
  void measure(std::span<const float> samples) noexcept;

  std::unique_ptr<Source> inner_;
  std::shared_ptr<BandLevels> band_levels_;
  std::uint32_t sample_rate_ = 0;
  std::array<Biquad, 5> bands_{};
  std::array<float, 5> sums_{};
  std::uint32_t count_ = 0;
  std::uint32_t window_ = 1;
  std::size_t active_ = 0;  // bands 0..active_-1 have a design; the rest output 0.0
};

}  // namespace quelvo::player
