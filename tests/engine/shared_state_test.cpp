/*
 * Tests for the state shared between the engine and the window. They check that applying a
 * snapshot keeps the playback position of a track with the same title, that clearing tracks
 * touches nothing else, and that notices are capped with the oldest dropped first. They also check
 * that copies of the cell share texts, how chat status compares and shows, and that repaint
 * callbacks behave.
 */
#include "engine/shared_state.hpp"

#include <gtest/gtest.h>

namespace quelvo::engine {
namespace {

// Only the title and position vary; the other fields and the 200 s length stay fixed, so snapshots
// differ only by title and position.
NowPlaying track(std::string_view title, std::chrono::seconds position) {
  return NowPlaying{SharedText(title), SharedText("up"), SharedText("ana"), position, std::chrono::seconds(200)};
}

TEST(SharedState, SnapshotKeepsThePositionOfTheSameTrack) {
  SharedState s;
  s.now_playing = track("A", std::chrono::seconds(42));
  // The snapshot brings track A again at 0 s. The title matches, so the stored 42 s is expected to
  // survive while the queue is replaced.
  s.apply_snapshot(EngineSnapshot{{QueueRow{SharedText("B"), SharedText("beto"), std::nullopt, false}},
                                  track("A", std::chrono::seconds(0))});
  ASSERT_TRUE(s.now_playing);
  EXPECT_EQ(s.now_playing->position, std::chrono::seconds(42));
  ASSERT_EQ(s.queue_rows.size(), 1u);

  // A different title takes the snapshot's 0 s, and an empty row list empties the queue.
  s.apply_snapshot(EngineSnapshot{{}, track("B", std::chrono::seconds(0))});
  EXPECT_EQ(s.now_playing->position, std::chrono::seconds(0));
  EXPECT_EQ(s.now_playing->title, "B");
  EXPECT_TRUE(s.queue_rows.empty());

  // A default snapshot has no track, so now_playing is cleared.
  s.apply_snapshot(EngineSnapshot{});
  EXPECT_FALSE(s.now_playing);
}

TEST(SharedState, ClearTracksLeavesTheRest) {
  SharedState s;
  s.chat_status = ChatStatus::connected();
  s.volume = 0.3f;
  s.audio_ok = s.ytdlp_missing = s.paused = true;
  s.levels = std::make_shared<player::BandLevels>();
  s.push_notice(Notice{SharedText("hola"), NoticeLevel::Info});
  s.now_playing = track("A", std::chrono::seconds(1));
  s.queue_rows.push_back(QueueRow{});
  // Only now_playing and queue_rows should go; every other field set above must be left as it was.
  s.clear_tracks();
  EXPECT_FALSE(s.now_playing);
  EXPECT_TRUE(s.queue_rows.empty());
  EXPECT_EQ(s.notices.size(), 1u);
  EXPECT_EQ(s.chat_status, ChatStatus::connected());
  EXPECT_EQ(s.volume, 0.3f);
  EXPECT_TRUE(s.audio_ok && s.ytdlp_missing && s.paused && s.levels);
}

TEST(SharedState, NoticesAreBoundedOldestFirst) {
  SharedState s;
  // After 101 pushes, the asserts pass only if exactly the oldest notice ("0") is dropped.
  for (int i = 0; i < 101; ++i) s.push_notice(Notice{SharedText(std::to_string(i)), NoticeLevel::Info});
  ASSERT_EQ(s.notices.size(), MAX_NOTICES);
  EXPECT_EQ(s.notices.front().text, "1");
  EXPECT_EQ(s.notices.back().text, "100");
}

TEST(SharedState, CopySharesTexts) {
  SharedStateCell cell(0.6f);
  cell.update([](SharedState& s) { s.push_notice(Notice{SharedText("hola"), NoticeLevel::Success}); });
  SharedState a = cell.copy();
  SharedState b = cell.copy();
  // Both copies must point to the same text storage, not hold separate copies.
  EXPECT_TRUE(a.notices.front().text.shares_with(b.notices.front().text));
  EXPECT_EQ(a.volume, 0.6f);
}

TEST(ChatStatus, EqualityAndShownText) {
  EXPECT_EQ(ChatStatus::disconnected(SharedText("x")), ChatStatus::disconnected(SharedText("x")));
  EXPECT_FALSE(ChatStatus::disconnected(SharedText("x")) == ChatStatus::disconnected(SharedText("y")));
  EXPECT_FALSE(ChatStatus::idle() == ChatStatus::connecting());
  EXPECT_EQ(ChatStatus::idle().shown(), "Desconectado");
  EXPECT_EQ(ChatStatus::connecting().shown(), "Conectando…");
  EXPECT_EQ(ChatStatus::connected().shown(), "Conectado");
  EXPECT_EQ(ChatStatus::disconnected(SharedText("se cayó")).shown(), "se cayó");
}

TEST(RepaintCallback, EmptyDoesNothingAndCopiesShareTheCallable) {
  RepaintCallback none;
  none();
  int calls = 0;
  RepaintCallback cb([&] { ++calls; });
  RepaintCallback copy = cb;
  cb();
  copy();
  // cb and its copy call the one lambda, so the counter reaches 2.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace quelvo::engine
