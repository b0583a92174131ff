/*
 * Tests the band-level meter: BandLevels holds five published cells, level_window sizes a window
 * from rate and channels, and Metered reads a wrapped source, passes its samples through unchanged
 * and publishes one set of band levels into a shared BandLevels per full window. The Meter fixture
 * joins a FakeSource, a Metered and its levels, and drains them in uneven reads. Reaching the
 * source's end clears the levels, so most tests stop draining just short of it.
 */
#include "player/levels.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "fake_source.hpp"

namespace quelvo::player {
namespace {

using testing::FakeSource;
using testing::Segment;
using testing::sine;

// Declares levels before metered, so it is already built when the constructor hands it to metered.
struct Meter {
  std::shared_ptr<BandLevels> levels = std::make_shared<BandLevels>();
  Metered metered;
  explicit Meter(std::vector<Segment> segs) : metered(std::make_unique<FakeSource>(std::move(segs)), levels) {}

  // Pulls everything (in odd-sized reads, so windows straddle reads) and returns it.
  std::vector<float> drain(std::size_t max_samples = std::numeric_limits<std::size_t>::max()) {
    std::vector<float> out;
    std::vector<float> buf(777);
    while (out.size() < max_samples) {
      // Caps each read so draining stops exactly at max_samples; with 47,990 wanted, the last read
      // is smaller than 777.
      const std::size_t want = std::min(buf.size(), max_samples - out.size());
      const std::size_t n = metered.read(std::span(buf).first(want));
      // A zero read means the source is exhausted.
      if (n == 0) break;
      out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
  }
};

// Compares every cell to within 0.003.
void expect_levels_near(const std::array<float, 5>& got, const std::array<float, 5>& want) {
  for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(got[k], want[k], 0.003f) << "cell " << k;
}

TEST(BandLevels, StartsAtZeroPublishesAndClears) {
  BandLevels b;
  EXPECT_EQ(b.load(), (std::array<float, 5>{0, 0, 0, 0, 0}));
  b.publish({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
  EXPECT_EQ(b.load(), (std::array<float, 5>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
  b.clear();
  EXPECT_EQ(b.load(), (std::array<float, 5>{0, 0, 0, 0, 0}));
}

// The cases expect rate × channels / 20 rounded down, yet at least 1 (19 Hz mono gives 0.95 and
// expects 1), and the largest inputs capped at the uint32 maximum.
TEST(LevelWindow, IsFiftyMillisecondsOfInterleavedSamples) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint32_t window;
  };
  for (const auto& c : {Case{48000, 2, 4800}, Case{48000, 1, 2400}, Case{44100, 1, 2205}, Case{44100, 2, 4410},
                        Case{192000, 8, 76800}, Case{19, 1, 1}, Case{19, 2, 1}, Case{20, 3, 3},
                        Case{std::numeric_limits<std::uint32_t>::max(), 65535, 4'294'967'295u}})
    EXPECT_EQ(level_window(c.rate, c.channels), c.window) << c.rate << " Hz, " << c.channels << " ch";
}

TEST(Metered, FullScaleSineMonoSettlesAtTheKnownLevels) {
  Meter m({Segment{48000, 1, sine(1000, 48000, 1, 1.0)}});
  EXPECT_EQ(m.metered.window(), 2400u);
  m.drain(48000 - 10);  // stop before the end, which clears
  const auto got = m.levels->load();
  expect_levels_near(got, {0.174f, 0.364f, 0.841f, 0.359f, 0.182f});
  // The cell is the fourth root of the filtered mean square, so a full-scale sine in its band
  // reads about 0.5^0.25 ≈ 0.841.
  EXPECT_NEAR(got[2], std::pow(0.5f, 0.25f), 0.002f);
}

// Both channels' interleaved samples run through one filter per band, so the expected levels
// differ from the mono case.
TEST(Metered, StereoSharesOneFilterStatePerBand) {
  Meter m({Segment{48000, 2, sine(1000, 48000, 2, 1.0)}});
  EXPECT_EQ(m.metered.window(), 4800u);
  m.drain(96000 - 10);
  expect_levels_near(m.levels->load(), {0.247f, 0.551f, 0.551f, 0.250f, 0.129f});
}

TEST(Metered, BandsAtOrAboveHalfTheRateStayAtZero) {
  struct Case {
    std::uint32_t rate;
    std::size_t active;
  };
  for (const auto& c : {Case{48000, 5}, Case{44100, 5}, Case{24000, 4}, Case{24001, 5}, Case{8000, 3},
                        Case{16'777'216, 5}, Case{16'777'217, 0}}) {
    Meter m({Segment{c.rate, 1, {}}});
    for (std::size_t k = 0; k < 5; ++k) {
      const auto& q = m.metered.bands()[k];
      // A band counts as designed when any coefficient is nonzero.
      const bool designed = q.b0 != 0 || q.b2 != 0 || q.a1 != 0 || q.a2 != 0;
      // The boundary cases: 24,000 Hz leaves band 4 off while 24,001 Hz turns it on; 16,777,217 Hz
      // turns every band off.
      EXPECT_EQ(designed, k < c.active) << c.rate << " Hz, band " << k;
    }
  }
  // And the cells of inactive bands read 0.0 under a loud signal (white noise, all bands).
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (std::uint32_t rate : {24000u, 8000u}) {
    std::vector<float> v(rate);
    for (auto& x : v) x = noise(rng);
    Meter m({Segment{rate, 1, v}});
    // Stops one sample short so the end does not clear the levels.
    m.drain(v.size() - 1);
    const auto got = m.levels->load();
    EXPECT_GT(got[0], 0.05f);
    EXPECT_EQ(got[4], 0.0f) << rate;
    if (rate == 8000) EXPECT_EQ(got[3], 0.0f);
    else EXPECT_GT(got[3], 0.05f);
  }
}

TEST(Metered, VeryHighRatesStillPublishZeros) {
  Meter m({Segment{16'777'217, 1, sine(1000, 16'777'217, 1, 0.06)}});
  // Publishing ones first shows that a window completed and published zeros.
  m.levels->publish({1, 1, 1, 1, 1});
  m.drain(m.metered.window() + 5);
  EXPECT_EQ(m.levels->load(), (std::array<float, 5>{0, 0, 0, 0, 0}));
}

TEST(Metered, ATinyRatePublishesEverySample) {
  Meter m({Segment{10, 1, {0.5f, 0.5f, 0.5f}}});
  EXPECT_EQ(m.metered.window(), 1u);
  m.levels->publish({1, 1, 1, 1, 1});
  m.drain(1);
  // One sample made a whole window; no band is active at 10 Hz, so it published zeros.
  EXPECT_EQ(m.levels->load(), (std::array<float, 5>{0, 0, 0, 0, 0}));
}

TEST(Metered, SilencePublishesZeros) {
  Meter m({Segment{48000, 2, std::vector<float>(9600, 0.0f)}});
  m.levels->publish({1, 1, 1, 1, 1});
  // 4,800 samples make exactly one stereo window at 48,000 Hz.
  m.drain(4800);
  EXPECT_EQ(m.levels->load(), (std::array<float, 5>{0, 0, 0, 0, 0}));
}

TEST(Metered, TheMeanOfALongWindowIsDividedByTheCap) {
  // Eight channels at 192,000 Hz: 76,800 samples a window, divided by 65,535.
  const auto v = sine(1000, 192000, 8, 0.05);
  ASSERT_EQ(v.size(), 76800u);
  // The one-sample second segment keeps the source from ending right after the window, which would
  // clear it.
  Meter m({Segment{192000, 8, v}, Segment{192000, 8, {0.0f}}});
  m.drain(v.size());
  // Recomputes band 2 over every interleaved sample through one filter, as Metered does.
  Biquad q = Biquad::band_pass(LEVEL_BANDS_TWO_PI_HZ[2], 192000.0f);
  float sum = 0;
  for (float x : v) {
    const float y = q.step(x);
    sum += y * y;
  }
  EXPECT_EQ(m.levels->load()[2], std::sqrt(std::sqrt(sum / 65535.0f)));
  EXPECT_NE(m.levels->load()[2], std::sqrt(std::sqrt(sum / 76800.0f)));
}

TEST(Metered, PassesEverySampleThroughBitForBit) {
  std::mt19937 rng(1);
  std::vector<float> v(20000);
  // Random bit patterns reach every float class; memcmp compares bytes, so NaN payloads must match
  // too.
  for (auto& x : v) x = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));  // NaNs, infinities, denormals too
  Meter m({Segment{44100, 2, v}});
  const auto out = m.drain();
  ASSERT_EQ(out.size(), v.size());
  EXPECT_EQ(std::memcmp(out.data(), v.data(), v.size() * sizeof(float)), 0);
}

TEST(Metered, NanLevelsReadAsFull) {
  std::vector<float> v(4800, 0.25f);
  v[10] = std::numeric_limits<float>::quiet_NaN();
  Meter m({Segment{24000, 2, v}});
  // 2,400 samples are one window at 24,000 Hz stereo.
  m.drain(2400);
  // Bands 0 to 3 ran the NaN; band 4 is inactive at 24,000 Hz and stays silent.
  EXPECT_EQ(m.levels->load(), (std::array<float, 5>{1, 1, 1, 1, 0}));
}

TEST(Metered, TheDecoderEndClearsTheLevelsAndDropsThePartialWindow) {
  // 0.26 s at 48,000 Hz is 12,480 samples: five windows of 2,400 and 480 left over.
  Meter m({Segment{48000, 1, sine(1000, 48000, 1, 0.26)}});  // 5 windows and a part
  std::vector<float> buf(48000);
  std::size_t total = 0;
  while (true) {
    const std::size_t n = m.metered.read(std::span(buf).first(1000));
    if (n == 0) break;
    total += n;
    if (total >= 2400) {
      EXPECT_GT(m.levels->load()[2], 0.5f);
    }
  }
  EXPECT_EQ(m.levels->load(), (std::array<float, 5>{0, 0, 0, 0, 0}));
}

TEST(Metered, ARateChangeStartsANewDesignAtTheFirstSampleOfTheNewRate) {
  Meter m({Segment{48000, 1, sine(5000, 48000, 1, 0.2)}, Segment{8000, 2, sine(1000, 8000, 2, 0.2)}});
  // The first segment's 9,600 samples are exactly four windows, so no reading yet touches the new
  // rate.
  m.drain(9600);
  EXPECT_GT(m.levels->load()[3], 0.1f);  // 5 kHz shows in the 4 kHz band at 48,000 Hz
  EXPECT_EQ(m.metered.window(), 2400u);
  // Bands 3 and 4 are inactive at 8,000 Hz.
  m.drain(800);  // exactly one window at the new rate: 2 × 400
  EXPECT_EQ(m.metered.window(), 800u);
  const auto got = m.levels->load();
  EXPECT_EQ(got[3], 0.0f);
  EXPECT_EQ(got[4], 0.0f);
  // The first window at the new rate equals that of a meter that started there.
  Meter fresh({Segment{8000, 2, sine(1000, 8000, 2, 0.2)}});
  fresh.drain(800);
  EXPECT_EQ(got, fresh.levels->load());
}

TEST(Metered, RefusesToSeekAndForwardsTheFormat) {
  Meter m({Segment{44100, 2, {0.0f, 0.0f}}});
  // FakeSource accepts any seek, so this refusal comes from Metered itself.
  const auto r = m.metered.try_seek(std::chrono::seconds(1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, SeekError::Kind::NotSupported);
  EXPECT_EQ(r.error().source_type, "Metered");
  EXPECT_EQ(m.metered.sample_rate(), 44100u);
  EXPECT_EQ(m.metered.channels(), 2u);
}

}  // namespace
}  // namespace quelvo::player
