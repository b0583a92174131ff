#include "player/player.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "fake_source.hpp"
#include "player/levels.hpp"

namespace quelvo::player {
namespace {

using testing::FakeSource;
using testing::Segment;
using testing::sine;

std::unique_ptr<Source> fake(std::vector<float> samples, std::uint32_t rate = 48000, std::uint16_t channels = 2) {
  return std::make_unique<FakeSource>(std::vector<Segment>{Segment{rate, channels, std::move(samples)}});
}

// Renders `frames` device frames in buffers of 1024 frames, as the callback would.
std::vector<float> render(Player& p, std::size_t frames, std::uint16_t channels = 2) {
  std::vector<float> out(frames * channels);
  std::vector<float> buf(1024 * channels);
  for (std::size_t at = 0; at < out.size(); at += buf.size()) {
    p.render(buf);
    std::copy_n(buf.begin(), std::min(buf.size(), out.size() - at), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

std::vector<float> ramp(std::size_t n, float from) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = from + static_cast<float>(i) * 1e-5f;
  return v;
}

TEST(Player, PlaysSourcesOneAfterAnotherWithoutAGapTimesTheVolume) {
  Player p(48000, 2);
  const auto a = ramp(3001 * 2, 0.1f);  // lengths that end inside a device buffer
  const auto b = ramp(2000 * 2, -0.3f);
  ASSERT_TRUE(p.append(fake(a)));
  ASSERT_TRUE(p.append(fake(b)));
  EXPECT_EQ(p.len(), 2u);
  p.set_volume(0.5f);
  const auto out = render(p, 6144);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(out[i], a[i] * 0.5f) << i;
  for (std::size_t i = 0; i < b.size(); ++i) ASSERT_EQ(out[a.size() + i], b[i] * 0.5f) << i;
  for (std::size_t i = a.size() + b.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_EQ(p.len(), 0u);
  EXPECT_EQ(p.leavings(), 2u);
}

// What the audio thread reads to report ends and to rest the device.
TEST(Player, CountsAndWhetherTheRenderThreadHasWork) {
  Player p(48000, 2);
  EXPECT_FALSE(p.needs_render());
  ASSERT_TRUE(p.append(fake(ramp(1000 * 2, 0.1f))));
  ASSERT_TRUE(p.append(fake(ramp(1000 * 2, 0.2f))));
  EXPECT_EQ(p.counts().held, 2u);
  EXPECT_EQ(p.counts().left, 0u);
  EXPECT_TRUE(p.needs_render());
  p.pause();
  EXPECT_FALSE(p.needs_render());  // paused: silence needs no device
  p.skip_one();
  EXPECT_TRUE(p.needs_render());  // but only the render thread lets the skipped one go
  render(p, 1024);
  EXPECT_EQ(p.counts().held, 1u);
  EXPECT_EQ(p.counts().left, 1u);
  EXPECT_FALSE(p.needs_render());
  p.play();
  EXPECT_TRUE(p.needs_render());
  render(p, 2048);
  EXPECT_EQ(p.counts().held, 0u);
  EXPECT_EQ(p.counts().left, 2u);
  EXPECT_FALSE(p.needs_render());
}

// The audio thread reports ends from the count and the leavings; read apart, a source that
// leaves in between is counted both as held and as gone.
TEST(Player, CountAndLeavingsComeFromOneInstant) {
  Player p(48000, 2);
  // The first append loads FFmpeg; that happens before the reads are counted.
  ASSERT_TRUE(p.append(fake(ramp(4 * 2, 0.1f))));
  std::uint64_t appended = 1;
  std::atomic<bool> done{false};
  std::thread render_thread([&] {
    std::vector<float> buf(16 * 2);
    while (!done.load()) p.render(buf);
  });
  std::uint64_t reads = 0;
  std::uint64_t torn = 0;
  // Ends by the sources that went through, not by a window of time: on a busy machine the
  // render thread may get little of it. The bound only keeps a broken player from hanging.
  constexpr std::uint64_t SOURCES = 200;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (appended < SOURCES && std::chrono::steady_clock::now() < bound) {
    p.reclaim();
    if (p.counts().held < 8 && p.append(fake(ramp(4 * 2, 0.1f)))) ++appended;
    for (int i = 0; i < 200; ++i, ++reads) {
      const auto c = p.counts();
      if (c.held + c.left != appended) ++torn;
    }
  }
  done.store(true);
  render_thread.join();
  EXPECT_EQ(torn, 0u) << "of " << reads << " reads, " << appended << " sources";
  EXPECT_EQ(appended, SOURCES) << "the render thread took too few sources away in 60 s";
}

TEST(Player, ConvertsRateAndChannelsToTheDevice) {
  Player p(48000, 2);
  ASSERT_TRUE(p.append(fake(sine(440, 24000, 1, 0.5, 0.5f), 24000, 1)));
  const auto out = render(p, 48000);
  std::size_t nonzero_frames = 0;
  float peak = 0;
  for (std::size_t f = 0; f < 48000; ++f) {
    EXPECT_EQ(out[2 * f], out[2 * f + 1]);
    if (out[2 * f] != 0.0f) ++nonzero_frames;
    peak = std::max(peak, std::fabs(out[2 * f]));
  }
  EXPECT_NEAR(static_cast<double>(nonzero_frames), 24000.0, 200.0);  // half a second at 48 kHz
  EXPECT_GT(peak, 0.3f);
  EXPECT_EQ(p.len(), 0u);
}

TEST(Player, PausePlaysSilenceAndPullsNothing) {
  Player p(48000, 2);
  ASSERT_TRUE(p.append(fake(ramp(48000 * 2, 0.1f))));
  render(p, 4096);
  const auto before = p.position();
  EXPECT_GT(before.count(), 0);
  p.pause();
  EXPECT_TRUE(p.is_paused());
  const auto silent = render(p, 4096);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float x) { return x == 0.0f; }));
  EXPECT_EQ(p.position(), before);
  p.play();
  const auto again = render(p, 1024);
  EXPECT_NE(again[0], 0.0f);
  EXPECT_GT(p.position(), before);
}

TEST(Player, SkipEndsTheCurrentSourceAndIsIgnoredWhenEmpty) {
  Player p(48000, 2);
  p.skip_one();  // nothing held: ignored, so the next source is not skipped
  ASSERT_TRUE(p.append(fake(ramp(1000 * 2, 0.1f))));
  ASSERT_TRUE(p.append(fake(ramp(1000 * 2, 0.5f))));
  p.skip_one();
  const auto out = render(p, 1024);
  EXPECT_EQ(p.leavings(), 2u);  // skipped, then the second played to its end
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  p.skip_one();
  p.skip_one();
  ASSERT_TRUE(p.append(fake(ramp(1000 * 2, 0.7f))));
  EXPECT_FLOAT_EQ(render(p, 1024)[0], 0.7f);
}

TEST(Player, StopEndsEverySourceHeldAndALaterAppendPlays) {
  Player p(48000, 2);
  ASSERT_TRUE(p.append(fake(ramp(48000 * 2, 0.1f))));
  ASSERT_TRUE(p.append(fake(ramp(48000 * 2, 0.2f))));
  render(p, 1024);
  p.stop();
  std::vector<float> buf(2048);
  p.render(buf);  // the render thread lets them go
  EXPECT_EQ(p.len(), 0u);
  EXPECT_EQ(p.leavings(), 2u);
  ASSERT_TRUE(p.append(fake(ramp(1000 * 2, 0.6f))));
  EXPECT_FLOAT_EQ(render(p, 1024)[0], 0.6f);
}

TEST(Player, StopWhilePausedStillLetsTheSourcesGo) {
  Player p(48000, 2);
  ASSERT_TRUE(p.append(fake(ramp(48000 * 2, 0.1f))));
  p.pause();
  p.stop();
  render(p, 1024);
  EXPECT_EQ(p.len(), 0u);
}

TEST(Player, AnAppendAfterAStopWaitsOnlyBoundedWhenNothingPulls) {
  Player p(48000, 2, std::chrono::milliseconds(80));
  ASSERT_TRUE(p.append(fake(ramp(4800, 0.1f))));
  p.stop();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.append(fake(ramp(4800, 0.6f))));  // nobody renders: the stopped one never leaves
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(80));
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_EQ(p.len(), 2u);
  // Once the device pulls again, the stopped source goes and the new one plays.
  EXPECT_FLOAT_EQ(render(p, 1024)[0], 0.6f);
  EXPECT_EQ(p.len(), 1u);
}

TEST(Player, VolumeComesAfterTheMeter) {
  Player p(48000, 2);
  auto levels = std::make_shared<BandLevels>();
  ASSERT_TRUE(p.append(std::make_unique<Metered>(fake(sine(1000, 48000, 2, 1.0)), levels)));
  p.set_volume(0.0f);
  const auto out = render(p, 24000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
  EXPECT_GT(levels->load()[2], 0.5f);
}

TEST(Player, NonFiniteSamplesAreNotSentToTheDevice) {
  Player p(48000, 2);
  std::vector<float> v(2048, 0.25f);
  v[3] = std::numeric_limits<float>::infinity();
  v[7] = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(p.append(fake(v)));
  const auto out = render(p, 1024);
  EXPECT_EQ(out[3], 0.0f);
  EXPECT_EQ(out[7], 0.0f);
  EXPECT_EQ(out[4], 0.25f);
}

}  // namespace
}  // namespace quelvo::player
