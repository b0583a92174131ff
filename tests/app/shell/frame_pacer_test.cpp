// When the window draws: input at once, engine repaints coalesced to one frame per 66 ms,
// the app's timed frames when due, and nothing at all while idle.
#include "ui/shell/frame_pacer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;
using TimePoint = FramePacer::TimePoint;

// Runs the pacer as the window loop does, over a made-up clock in 1 ms steps: `requests`
// are the instants (ms from 0) of engine repaint requests; gives the instants of the frames.
std::vector<long> frames_for(const std::vector<long>& requests, long until_ms, long meter_ms = 0) {
  FramePacer p(66ms);
  const TimePoint t0{};
  std::vector<long> frames;
  std::size_t next = 0;
  for (long ms = 0; ms <= until_ms; ++ms) {
    const TimePoint now = t0 + std::chrono::milliseconds(ms);
    while (next < requests.size() && requests[next] <= ms) {
      p.engine_repaint(now);
      ++next;
    }
    if (p.due(now)) {
      p.frame_started(now);
      frames.push_back(ms);
      if (meter_ms > 0) p.app_request(std::chrono::milliseconds(meter_ms), now, now);
    }
  }
  return frames;
}

TEST(FramePacer, FirstFrameAtOnceThenIdleDrawsNothing) {
  FramePacer p(66ms);
  const TimePoint t0{};
  ASSERT_TRUE(p.due(t0));
  p.frame_started(t0);
  EXPECT_FALSE(p.due(t0 + 1h));
  EXPECT_FALSE(p.next_deadline().has_value()) << "an idle window must sleep without a deadline";
}

TEST(FramePacer, RepaintBurstWithinOnePeriodGivesOneFrame) {
  // The first frame at 0, then 21 requests within 60 ms starting at 1000 ms.
  std::vector<long> req;
  for (long ms = 1000; ms <= 1060; ms += 3) req.push_back(ms);
  const auto frames = frames_for(req, 2000);
  // At once after the quiet spell (1000), then one more 66 ms later for the rest (1066).
  EXPECT_EQ(frames, (std::vector<long>{0, 1000, 1066}));
}

TEST(FramePacer, FloodIsDrawnAtTheMeterCadenceAndEveryRequestIsAnswered) {
  std::vector<long> req;
  for (long ms = 10; ms < 2010; ms += 3) req.push_back(ms);  // ~333 requests a second
  const auto frames = frames_for(req, 2200);
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GE(frames[i] - frames[i - 1], 66) << i;
  // About 2000 / 66 frames, not hundreds.
  EXPECT_LE(frames.size(), 2u + 2000u / 66u + 1u);
  // The last request (2008) is answered by a frame after it and within one period.
  ASSERT_FALSE(frames.empty());
  EXPECT_GE(frames.back(), 2008);
  EXPECT_LE(frames.back(), 2008 + 66);
}

TEST(FramePacer, FloodWhileTheMeterMovesAddsNoFrames) {
  std::vector<long> req;
  for (long ms = 10; ms < 2000; ms += 3) req.push_back(ms);
  const auto with_chat = frames_for(req, 2000, 66);
  const auto meter_only = frames_for({}, 2000, 66);
  EXPECT_LE(with_chat.size(), meter_only.size() + 1);
}

TEST(FramePacer, InputIsAnsweredAtOnceEvenRightAfterAFrame) {
  FramePacer p(66ms);
  const TimePoint t0{};
  p.frame_started(t0);
  p.engine_repaint(t0 + 1ms);
  EXPECT_FALSE(p.due(t0 + 1ms));
  EXPECT_EQ(p.next_deadline(), t0 + 66ms);
  p.input();
  EXPECT_TRUE(p.due(t0 + 2ms));
  p.frame_started(t0 + 2ms);  // this frame copies the state, so it answers the repaint too
  EXPECT_TRUE(p.due(t0 + 3ms)) << "a second frame follows input";
  p.frame_started(t0 + 3ms);
  EXPECT_FALSE(p.due(t0 + 1s));
}

TEST(FramePacer, TimedRequestsKeepTheirOwnDelay) {
  FramePacer p(66ms);
  const TimePoint t0{};
  p.frame_started(t0);
  p.app_request(66ms, t0, t0 + 10ms);  // the period counts from the frame's start
  p.app_request(500ms, t0, t0 + 10ms);  // the earliest request of a frame holds
  EXPECT_EQ(p.next_deadline(), t0 + 66ms);
  EXPECT_FALSE(p.due(t0 + 65ms));
  EXPECT_TRUE(p.due(t0 + 66ms));
  p.frame_started(t0 + 66ms);
  EXPECT_FALSE(p.next_deadline().has_value()) << "a frame that asks for no more ends the timed frames";
  p.app_request(0ms, t0 + 66ms, t0 + 67ms);  // at once
  EXPECT_TRUE(p.due(t0 + 67ms));
  p.frame_started(t0 + 67ms);
  // A frame that took longer than the period: the next one still waits a quarter of it.
  p.app_request(66ms, t0 + 67ms, t0 + 167ms);
  EXPECT_EQ(p.next_deadline(), t0 + 167ms + 16ms);
}

}  // namespace
}  // namespace quelvo::ui
