#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include "queue_row_print.hpp"

#include "engine_fixture.hpp"
#include "log/capture.hpp"

namespace quelvo::engine::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override { f.start_audio(); }
  void ask(std::string user, std::string song) { f.engine->handle_chat_msg(chat_comment("!dj " + song, user)); }
  EntryStatus status(std::size_t i) const { return f.engine->queue().entries().at(i).status; }
  EngineFixture f;
};

TEST_F(Scheduler, TwoResolveAtOnceAndStartingComesBeforeHandingOver) {
  ask("a", "uno");
  ask("b", "dos");
  ask("c", "tres");
  EXPECT_EQ(f.rec->resolves.size(), 2u);
  EXPECT_EQ(f.engine->resolving(), 2u);
  EXPECT_EQ(status(2), EntryStatus::Pending);

  f.engine->on_resolved(resolved(RequestId{1}, f.track("id1", "Uno")));
  ASSERT_EQ(f.engine->ready().size(), 1u);
  EXPECT_EQ(f.rec->audio.back(), "play:id1.m4a");
  EXPECT_EQ(f.last_notice(), "Suena «Uno» · a");
  EXPECT_EQ(f.rec->resolves.size(), 2u);  // "tres" moved up but is not started in the same run
  EXPECT_EQ(f.engine->queue().stats("a").user_count, 0u);

  f.engine->on_resolved(resolved(RequestId{2}, f.track("id2", "Dos")));
  EXPECT_EQ(f.engine->ready().size(), 2u);
  EXPECT_EQ(f.rec->audio.back(), "play:id2.m4a");  // sent at once, queued behind the first
  ASSERT_EQ(f.rec->resolves.size(), 3u);
  EXPECT_EQ(f.rec->resolves[2].id, RequestId{3});

  auto s = f.state();
  ASSERT_TRUE(s.now_playing);
  EXPECT_EQ(s.now_playing->title, "Uno");
  EXPECT_EQ(s.now_playing->duration, 180s);
  ASSERT_EQ(s.queue_rows.size(), 2u);
  EXPECT_EQ(s.queue_rows[0].title, "Dos");
  EXPECT_TRUE(s.queue_rows[0].downloaded);
  EXPECT_EQ(s.queue_rows[1].title, "tres");
  EXPECT_FALSE(s.queue_rows[1].duration);
}

TEST_F(Scheduler, FullPlayerHoldsBackFurtherResolutions) {
  for (auto u : {"a", "b", "c", "d", "e"}) ask(u, std::string("tema ") + u);
  f.engine->on_resolved(resolved(RequestId{1}, f.track("id1", "A")));
  f.engine->on_resolved(resolved(RequestId{2}, f.track("id2", "B")));
  f.engine->on_resolved(resolved(RequestId{3}, f.track("id3", "C")));
  f.engine->on_resolved(resolved(RequestId{4}, f.track("id4", "D")));
  EXPECT_EQ(f.engine->ready().size(), 2u);
  EXPECT_EQ(f.engine->resolving(), 0u);
  EXPECT_EQ(status(0), EntryStatus::Ready);
  EXPECT_EQ(status(1), EntryStatus::Ready);
  EXPECT_EQ(status(2), EntryStatus::Pending);  // third in line: not resolved though nothing runs
  EXPECT_EQ(f.rec->resolves.size(), 4u);
}

TEST_F(Scheduler, NewRequestKeepsThePlayingPosition) {
  ask("a", "uno");
  f.engine->on_resolved(resolved(RequestId{1}, f.track("id1", "Uno")));
  f.engine->handle_audio_event(ev_progress(false, 1, 42s));
  ask("b", "dos");
  EXPECT_EQ(f.state().now_playing->position, 42s);
}

// The window's rows as a full rebuild from the engine's tracks and queue gives them.
std::vector<QueueRow> rebuilt_rows(const Engine& e) {
  std::vector<QueueRow> out;
  for (std::size_t i = 1; i < e.ready().size(); ++i)
    out.push_back(QueueRow{e.ready()[i].title, e.ready()[i].requester, e.ready()[i].duration, true});
  for (const QueueEntry& q : e.queue().entries()) {
    if (q.status == EntryStatus::Ready && q.track)
      out.push_back(QueueRow{SharedText(q.track->title), q.requester, q.track->duration, true});
    else
      out.push_back(QueueRow{SharedText(q.query.text), q.requester, std::nullopt, false});
  }
  return out;
}

TEST_F(Scheduler, PublishedRowsMatchAFullRebuildThroughATrackLifecycle) {
  const auto check = [&](const char* what) {
    const auto shown = f.state().queue_rows;
    const auto want = rebuilt_rows(*f.engine);
    ASSERT_EQ(shown.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(shown[i], want[i]) << what << ", row " << i;
  };
  for (int i = 0; i < 40; ++i) ask("v" + std::to_string(i), "tema " + std::to_string(i));
  check("forty requests");
  f.engine->on_resolved(resolved(RequestId{2}, f.track("id2", "Dos", 201s)));
  check("second ready");
  f.engine->on_resolved(resolved(RequestId{1}, f.track("id1", "Uno")));
  check("both handed over");
  f.engine->on_resolved(failed(RequestId{3}, resolver::ResolveError::of(resolver::ResolveErrorKind::NoResults)));
  check("third failed");
  f.engine->on_resolved(resolved(RequestId{4}, f.track("id4", "Cuatro")));
  check("fourth ready behind a full player");
  f.engine->handle_audio_event(ev_track_finished(f.rec->plays[0]));
  check("first finished");
  ask("tarde", "otra");
  check("one more request");
  f.engine->handle_command(EngineCommand::ClearQueue{});
  check("cleared");
}

TEST_F(Scheduler, RepublishingMakesNoNewTexts) {
  ask("a", "uno");
  ask("b", "dos");
  const auto before = f.state();
  ask("c", "tres");
  const auto after = f.state();
  ASSERT_EQ(after.queue_rows.size(), 3u);
  EXPECT_TRUE(after.queue_rows[0].title.shares_with(before.queue_rows[0].title));
  EXPECT_TRUE(after.queue_rows[1].title.shares_with(before.queue_rows[1].title));
  EXPECT_EQ(before.queue_rows.size(), 2u);  // the earlier copy is left as it was
}

TEST_F(Scheduler, OutcomesForRequestsThatLeftTheQueue) {
  ask("a", "uno");
  ask("b", "dos");
  f.engine->handle_command(EngineCommand::ClearQueue{});
  log::Capture cap;
  auto t = f.track("id1", "Uno");
  const fs::path file = t.path;
  const auto notices = f.notice_texts().size();
  f.engine->on_resolved(resolved(RequestId{1}, std::move(t)));
  EXPECT_EQ(cap.count("pedido resuelto pero ya no está en la cola"), 1u);
  EXPECT_EQ(f.notice_texts().size(), notices);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(f.engine->resolving(), 1u);
  EXPECT_TRUE(f.engine->ready().empty());

  f.engine->on_resolved(failed(RequestId{2}, resolver::ResolveError::of(resolver::ResolveErrorKind::NoResults)));
  EXPECT_EQ(f.last_notice(), resolver::ResolveError::of(resolver::ResolveErrorKind::NoResults).text());
  EXPECT_EQ(f.engine->resolving(), 0u);
  f.engine->on_resolved(failed(RequestId{9}, resolver::ResolveError::of(resolver::ResolveErrorKind::NoResults)));
  EXPECT_EQ(f.engine->resolving(), 0u);  // a stray outcome never takes the count below zero
}

TEST_F(Scheduler, FailedResolutionNamesTheRequesterAndTracksMissingYtdlp) {
  ask("ana", "uno");
  log::Capture cap;
  const auto missing = resolver::ResolveError::of(resolver::ResolveErrorKind::YtdlpMissing);
  f.engine->on_resolved(failed(RequestId{1}, missing));
  EXPECT_EQ(f.last_notice(), "ana: " + missing.text());
  EXPECT_TRUE(f.state().ytdlp_missing);
  EXPECT_TRUE(f.engine->queue().empty());
  auto logged = cap.find("no se pudo resolver");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].field("pedido")->value, "#1");
  ask("ana", "dos");
  f.engine->on_resolved(resolved(RequestId{2}, f.track("id2", "Dos")));
  EXPECT_FALSE(f.state().ytdlp_missing);
}

TEST_F(Scheduler, WhichFilesGoOnEachEvent) {
  ask("a", "uno");
  ask("b", "dos");
  auto t1 = f.track("id1", "Uno");
  auto t2 = f.track("id2", "Dos");
  const fs::path p1 = t1.path, p2 = t2.path;
  f.engine->on_resolved(resolved(RequestId{1}, std::move(t1)));
  f.engine->on_resolved(resolved(RequestId{2}, std::move(t2)));
  f.engine->handle_audio_event(ev_progress(false, 2, 1s));

  f.engine->handle_audio_event(ev_track_finished(f.rec->plays[0]));
  EXPECT_FALSE(fs::exists(p1));
  EXPECT_TRUE(fs::exists(p2));
  ASSERT_EQ(f.engine->ready().size(), 1u);
  EXPECT_EQ(f.state().now_playing->title, "Dos");

  // Stopped lets go of the held track without deleting its file.
  f.engine->handle_audio_event(ev_stopped(f.rec->plays[1]));
  EXPECT_TRUE(f.engine->ready().empty());
  EXPECT_FALSE(f.state().now_playing);
  EXPECT_TRUE(fs::exists(p2));

  // A finished track with nothing in the list deletes nothing and still schedules.
  const auto resolves = f.rec->resolves.size();
  ask("c", "tres");
  f.engine->on_track_finished(f.rec->plays[1]);
  EXPECT_EQ(f.rec->resolves.size(), resolves + 1);
}

TEST_F(Scheduler, FileDeletedUnderTheEnginesFeet) {
  ask("a", "uno");
  auto t = f.track("id1", "Uno");
  f.engine->on_resolved(resolved(RequestId{1}, std::move(t)));
  fs::remove(f.dir / "id1.m4a");
  log::Capture cap;
  f.engine->handle_audio_event(ev_track_finished(f.rec->plays[0]));
  EXPECT_EQ(cap.count("no se pudo borrar el archivo de la pista"), 1u);
  EXPECT_TRUE(f.engine->ready().empty());
  f.engine->handle_command(EngineCommand::ClearQueue{});  // nothing left to trip over
  EXPECT_EQ(f.last_notice(), "Cola vaciada.");
}

TEST_F(Scheduler, FailedPlayDropsTheUnansweredTrackNeverThePlayingOne) {
  ask("a", "uno");
  ask("b", "dos");
  auto t1 = f.track("id1", "Uno");
  auto t2 = f.track("id2", "Dos");
  const fs::path p1 = t1.path, p2 = t2.path;
  f.engine->on_resolved(resolved(RequestId{1}, std::move(t1)));
  f.engine->handle_audio_event(ev_progress(false, 1, 0s));  // "Uno" plays
  f.engine->on_resolved(resolved(RequestId{2}, std::move(t2)));
  log::Capture cap;
  f.engine->handle_audio_event(ev_playback_failed("no se pudo abrir el archivo de audio", f.rec->plays[1]));
  ASSERT_EQ(f.engine->ready().size(), 1u);
  EXPECT_EQ(f.engine->ready()[0].title, "Uno");
  EXPECT_TRUE(fs::exists(p1));
  EXPECT_FALSE(fs::exists(p2));
  EXPECT_EQ(f.last_notice(), "«Dos» · b: no se pudo abrir el archivo de audio");  // it never sounded
  EXPECT_EQ(cap.count("no se pudo reproducir el archivo"), 1u);
}

TEST_F(Scheduler, AFailedPlayIsTheOneItNames) {
  ask("a", "uno");
  ask("b", "dos");
  auto t1 = f.track("id1", "Uno");
  const fs::path p1 = t1.path;
  f.engine->on_resolved(resolved(RequestId{2}, f.track("id2", "Dos")));
  f.engine->on_resolved(resolved(RequestId{1}, std::move(t1)));
  ASSERT_EQ(f.engine->ready().size(), 2u);
  ASSERT_EQ(f.rec->plays.size(), 2u);
  // Both Plays went out together: the first one failed.
  f.engine->handle_audio_event(
      ev_playback_failed("ese audio está en un formato que no se puede reproducir", f.rec->plays[0]));
  ASSERT_EQ(f.engine->ready().size(), 1u);
  EXPECT_EQ(f.engine->ready()[0].title, "Dos");
  EXPECT_FALSE(fs::exists(p1));
  EXPECT_EQ(f.last_notice(), "«Uno» · a: ese audio está en un formato que no se puede reproducir");
  // A failure named for a track the engine no longer follows drops nothing and names nothing.
  f.engine->handle_audio_event(ev_playback_failed("no se pudo abrir el archivo de audio", f.rec->plays[0]));
  EXPECT_EQ(f.engine->ready().size(), 1u);
  EXPECT_EQ(f.last_notice(), "no se pudo abrir el archivo de audio");
}

// Without FFmpeg nothing can sound: the audio thread says so once, before any track; the
// streamer is told that once, and each request is told at its turn why it does not play. No
// track is handed over, none is said to sound ("Suena"), none is blamed on its format, and
// the files go.
TEST_F(Scheduler, WithoutADecoderNoTrackIsHandedOverOrSaidToSound) {
  const std::string cause = "no se pudo cargar FFmpeg: libavutil.so.57: invalid ELF header";
  EXPECT_EQ(f.rec->decoder_prepares, 0);
  ask("a", "uno");
  EXPECT_EQ(f.rec->decoder_prepares, 1);  // once something may play
  auto t1 = f.track("id1", "Uno");
  const fs::path p1 = t1.path;
  f.engine->on_resolved(resolved(RequestId{1}, std::move(t1)));  // before the audio thread spoke
  ASSERT_EQ(f.rec->plays.size(), 1u);
  const auto before = f.notice_texts().size();
  f.engine->handle_audio_event(player::event::DecoderUnavailable{cause});
  ask("b", "dos");
  ask("c", "tres");
  auto t2 = f.track("id2", "Dos");
  const fs::path p2 = t2.path;
  f.engine->on_resolved(resolved(RequestId{2}, std::move(t2)));
  f.engine->on_resolved(resolved(RequestId{3}, f.track("id3", "Tres")));
  EXPECT_EQ(f.rec->plays.size(), 1u) << "a track was handed over";
  EXPECT_TRUE(f.engine->queue().empty());
  EXPECT_FALSE(fs::exists(p2));
  EXPECT_TRUE(fs::exists(p1));  // the one handed over before stays the player's
  const auto notices = f.notice_texts();
  std::vector<std::string> told(notices.begin() + static_cast<std::ptrdiff_t>(before), notices.end());
  std::erase_if(told, [](const std::string& t) { return t.find(" pidió «") != std::string::npos; });
  EXPECT_EQ(told, (std::vector<std::string>{cause, "«Dos» · b: no se puede reproducir sin FFmpeg",
                                            "«Tres» · c: no se puede reproducir sin FFmpeg"}));
  // The track handed over before fails as the audio thread says, told as what it is.
  f.engine->handle_audio_event(
      ev_playback_failed("ese audio está en un formato que no se puede reproducir", f.rec->plays[0]));
  EXPECT_EQ(f.last_notice(), "«Uno» · a: no se puede reproducir sin FFmpeg");
  EXPECT_EQ(f.rec->decoder_prepares, 1);
}

// Two tracks end in one wake-up of the audio thread; two hand-overs follow back to back
// before any progress report shows them, and the second one's Play fails.
TEST_F(Scheduler, FailedPlayAfterTwoEndsInOneWakeUpSparesThePlayingTrack) {
  for (auto u : {"a", "b", "c", "d"}) ask(u, std::string("tema ") + u);
  f.engine->on_resolved(resolved(RequestId{1}, f.track("id1", "A")));
  f.engine->on_resolved(resolved(RequestId{2}, f.track("id2", "B")));
  auto t3 = f.track("id3", "C");
  auto t4 = f.track("id4", "D");
  const fs::path p3 = t3.path, p4 = t4.path;
  f.engine->on_resolved(resolved(RequestId{3}, std::move(t3)));
  f.engine->on_resolved(resolved(RequestId{4}, std::move(t4)));
  f.engine->handle_audio_event(ev_progress(false, 2, 1s));
  f.engine->handle_audio_event(ev_track_finished(f.rec->plays[0]));  // "C" handed over
  f.engine->handle_audio_event(ev_track_finished(f.rec->plays[1]));  // "D" handed over
  ASSERT_EQ(f.rec->plays.size(), 4u);
  f.engine->handle_audio_event(ev_stopped(f.rec->plays[1]));  // sent before "C" and "D" arrived
  ASSERT_EQ(f.engine->ready().size(), 2u);
  f.engine->handle_audio_event(ev_playback_failed("no se pudo abrir el archivo de audio", f.rec->plays[3]));
  ASSERT_EQ(f.engine->ready().size(), 1u);
  EXPECT_EQ(f.engine->ready()[0].title, "C");
  EXPECT_TRUE(fs::exists(p3));
  EXPECT_FALSE(fs::exists(p4));
  EXPECT_EQ(f.state().now_playing->title, "C");
}

TEST_F(Scheduler, TrackHandedOverAfterStoppedStaysFollowed) {
  ask("a", "uno");
  ask("b", "dos");
  auto t2 = f.track("id2", "Dos");
  const fs::path p2 = t2.path;
  f.engine->on_resolved(resolved(RequestId{1}, f.track("id1", "Uno")));
  f.engine->handle_audio_event(ev_progress(false, 1, 0s));
  // "Uno" ends: TrackFinished and Stopped leave the audio thread together, but "Dos" is
  // resolved and handed over in between.
  f.engine->handle_audio_event(ev_track_finished(f.rec->plays[0]));
  f.engine->on_resolved(resolved(RequestId{2}, std::move(t2)));
  f.engine->handle_audio_event(ev_stopped(f.rec->plays[0]));
  ASSERT_EQ(f.engine->ready().size(), 1u);
  EXPECT_EQ(f.state().now_playing->title, "Dos");
  f.engine->handle_audio_event(ev_progress(false, 1, 0s));
  f.engine->handle_audio_event(ev_track_finished(f.rec->plays[1]));
  EXPECT_FALSE(fs::exists(p2));
}

// The stopped player's leavings come after a ClearQueue; a track handed over since is not
// theirs to drop.
TEST_F(Scheduler, EndsOfClearedTracksLeaveTheNewOneAlone) {
  ask("a", "uno");
  f.engine->on_resolved(resolved(RequestId{1}, f.track("id1", "Uno")));
  f.engine->handle_command(EngineCommand::ClearQueue{});
  ask("b", "dos");
  auto t2 = f.track("id2", "Dos");
  const fs::path p2 = t2.path;
  f.engine->on_resolved(resolved(RequestId{2}, std::move(t2)));
  f.engine->handle_audio_event(ev_track_finished(f.rec->plays[0]));
  ASSERT_EQ(f.engine->ready().size(), 1u);
  EXPECT_EQ(f.engine->ready()[0].title, "Dos");
  EXPECT_TRUE(fs::exists(p2));
}

TEST_F(Scheduler, SuenaIsSaidWhenTheTrackBeginsToSound) {
  ask("a", "uno");
  ask("b", "dos");
  f.engine->on_resolved(resolved(RequestId{1}, f.track("id1", "Uno")));
  EXPECT_EQ(f.last_notice(), "Suena «Uno» · a");  // nothing played: it sounds at once
  f.engine->on_resolved(resolved(RequestId{2}, f.track("id2", "Dos")));
  EXPECT_EQ(f.rec->audio.back(), "play:id2.m4a");  // handed over, queued behind "Uno"
  const auto said = f.notice_texts();
  EXPECT_EQ(std::count(said.begin(), said.end(), "Suena «Dos» · b"), 0);
  EXPECT_EQ(f.state().now_playing->title, "Uno");
  f.engine->handle_audio_event(ev_progress(false, 2, 30s));
  EXPECT_EQ(f.last_notice(), "Suena «Uno» · a");

  f.engine->handle_audio_event(ev_track_finished(f.rec->plays[0]));
  EXPECT_EQ(f.last_notice(), "Suena «Dos» · b");
  EXPECT_EQ(f.state().now_playing->title, "Dos");
  const auto after = f.notice_texts();
  EXPECT_EQ(std::count(after.begin(), after.end(), "Suena «Dos» · b"), 1);
}

TEST_F(Scheduler, TheSameSongAgainStartsFromZero) {
  ask("a", "Canción de prueba");
  ask("b", "Canción de prueba");
  f.engine->on_resolved(resolved(RequestId{1}, f.track("prueba01ABC", "Prueba")));
  ASSERT_EQ(f.engine->ready().size(), 2u);
  f.engine->handle_audio_event(ev_progress(false, 2, 170s));
  f.engine->handle_audio_event(ev_track_finished(f.rec->plays[0]));
  ASSERT_TRUE(f.state().now_playing);
  EXPECT_EQ(f.state().now_playing->requester, "b");
  EXPECT_EQ(f.state().now_playing->position, 0s);
  EXPECT_EQ(f.last_notice(), "Suena «Prueba» · b");
}

// Several viewers ask for one video, between other requests; the player gets every one of
// them with its file in place, and each file goes once no request needs it any more.
TEST_F(Scheduler, OneVideoAskedForManyTimesPlaysEveryTime) {
  const std::string link = "https://www.youtube.com/watch?v=prueba01ABC";
  for (const int copies : {3, 5}) {
    SCOPED_TRACE(copies);
    EngineFixture g;
    g.start_audio();
    const fs::path shared_file = g.dir / "prueba01ABC.m4a";
    std::vector<std::string> wanted;
    for (int i = 0; i < copies; ++i) {
      // The same text from most viewers, the video's link from one.
      const std::string song = i == 1 ? link : "Canción de prueba";
      g.engine->handle_chat_msg(chat_comment("!dj " + song, fmt::format("v{}", i)));
      g.engine->handle_chat_msg(chat_comment(fmt::format("!dj otra {}", i), fmt::format("w{}", i)));
      wanted.push_back(fmt::format("v{}", i));
      wanted.push_back(fmt::format("w{}", i));
    }
    std::size_t answered = 0, finished = 0, missing_at_play = 0;
    std::vector<std::string> played;
    for (int step = 0; step < 1000; ++step) {
      if (answered < g.rec->resolves.size()) {
        const auto& r = g.rec->resolves[answered++];
        const bool same = r.query.text == link || r.query.text == "Canción de prueba";
        // yt-dlp leaves (or finds already there) the video's one file.
        auto t = same ? g.track("prueba01ABC", "Prueba") : g.track(fmt::format("o{}", r.id.value), r.query.text);
        g.engine->on_resolved(resolved(r.id, std::move(t)));
        continue;
      }
      if (finished < g.rec->plays.size()) {
        const ReadyTrack& head = g.engine->ready().front();
        ASSERT_EQ(head.play, g.rec->plays[finished]);
        played.emplace_back(head.requester.view());
        if (!fs::exists(head.path)) ++missing_at_play;
        g.engine->handle_audio_event(ev_progress(false, g.engine->ready().size(), 1s));
        g.engine->handle_audio_event(ev_track_finished(g.rec->plays[finished++]));
        continue;
      }
      break;
    }
    std::sort(played.begin(), played.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(played, wanted);
    EXPECT_EQ(missing_at_play, 0u);
    EXPECT_FALSE(fs::exists(shared_file));
    EXPECT_TRUE(fs::is_empty(g.dir.path()));
    EXPECT_TRUE(g.engine->file_holders().empty());
  }
}

// A link and a search that name the same video: the search's run moves its finished file into
// the cache folder while the link's track still plays; that track ends and its file goes before
// the search's answer arrives. The search is fetched again rather than handed to the player
// without its file.
TEST_F(Scheduler, AnAnswerWhoseFileWentMeanwhileIsFetchedAgain) {
  ask("a", "https://www.youtube.com/watch?v=prueba01ABC");
  ask("b", "canción de prueba");
  ASSERT_EQ(f.rec->resolves.size(), 2u);
  f.engine->on_resolved(resolved(RequestId{1}, f.track("prueba01ABC", "Prueba")));
  auto answer = f.track("prueba01ABC", "Prueba");  // the search's run, same file
  f.engine->handle_audio_event(ev_track_finished(f.rec->plays[0]));
  EXPECT_FALSE(fs::exists(answer.path));  // the link's track let go of it
  f.engine->on_resolved(resolved(RequestId{2}, std::move(answer)));
  EXPECT_TRUE(f.engine->ready().empty());
  EXPECT_EQ(f.rec->plays.size(), 1u);
  ASSERT_EQ(f.rec->resolves.size(), 3u);
  EXPECT_EQ(f.rec->resolves[2].id, RequestId{2});
  EXPECT_EQ(f.rec->resolves[2].query.text, "canción de prueba");

  f.engine->on_resolved(resolved(RequestId{2}, f.track("prueba01ABC", "Prueba")));
  ASSERT_EQ(f.engine->ready().size(), 1u);
  EXPECT_TRUE(fs::exists(f.engine->ready().front().path));
  EXPECT_EQ(f.rec->plays.size(), 2u);
}

// A request that takes a file already held for the same text is judged by the limits in force,
// as a fresh run would be: a lowered limit refuses it, naming the requester, with no run.
TEST_F(Scheduler, AHeldAnswerMeetsTheCurrentLimits) {
  using resolver::ResolveError;
  struct Case {
    const char* what;
    std::uint64_t max_track_seconds;
    std::uint64_t max_download_mb;
    std::optional<std::uint64_t> size_bytes;
    std::uint64_t file_bytes;
    std::optional<ResolveError> refused;
  };
  const Case cases[] = {
      {"within the limits", 600, 60, std::uint64_t{10} << 20, 5, std::nullopt},
      {"longer than the maximum", 300, 60, std::uint64_t{10} << 20, 5, ResolveError::too_long(500, 300)},
      {"a known size above the limit", 600, 5, std::uint64_t{10} << 20, 5, ResolveError::too_big(10, 5)},
      {"no known size, a file above the limit", 600, 1, std::nullopt, (std::uint64_t{1} << 20) + 1,
       ResolveError::exceeded_max_filesize(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineFixture g;
    g.start_audio();
    g.engine->handle_chat_msg(chat_comment("!dj larga", "a"));
    auto t = g.track("larga01ABCD", "Larga", 500s);
    t.size_bytes = c.size_bytes;
    quelvo::testing::write_file(t.path, std::string(c.file_bytes, 'q'));
    g.engine->on_resolved(resolved(RequestId{1}, std::move(t)));
    ASSERT_EQ(g.engine->ready().size(), 1u);

    auto lowered = g.engine->config();
    lowered.player.max_track_seconds = c.max_track_seconds;
    lowered.limits.max_download_mb = c.max_download_mb;
    g.engine->handle_command(EngineCommand::apply_config(lowered));
    g.engine->handle_chat_msg(chat_comment("!dj larga", "b"));
    EXPECT_EQ(g.rec->resolves.size(), 1u);  // no second run either way
    if (c.refused) {
      EXPECT_EQ(g.last_notice(), "b: " + c.refused->text());
      EXPECT_TRUE(g.engine->queue().entries().empty());
      EXPECT_EQ(g.engine->ready().size(), 1u);
      EXPECT_EQ(g.engine->queue().stats("b").user_count, 0u);  // b may ask again
    } else {
      EXPECT_EQ(g.engine->ready().size(), 2u);
    }
    EXPECT_TRUE(fs::exists(g.engine->ready().front().path));  // the playing track keeps its file
  }
}

// After a clear, a run for a cleared request no longer holds its text: the same text asked again
// starts a run of its own at once, and the cleared run's late answer disturbs nothing.
TEST_F(Scheduler, AClearedRunNoLongerHoldsItsText) {
  ask("a", "uno");
  ASSERT_EQ(f.rec->resolves.size(), 1u);
  f.engine->handle_command(EngineCommand::ClearQueue{});
  ask("b", "uno");
  ASSERT_EQ(f.rec->resolves.size(), 2u);
  EXPECT_EQ(f.rec->resolves[1].id, RequestId{2});
  EXPECT_EQ(status(0), EntryStatus::Resolving);

  f.engine->on_resolved(resolved(RequestId{1}, f.track("uno01ABCDEF", "Uno")));
  EXPECT_TRUE(f.engine->ready().empty());
  EXPECT_EQ(status(0), EntryStatus::Resolving);
  f.engine->on_resolved(resolved(RequestId{2}, f.track("uno01ABCDEF", "Uno")));
  ASSERT_EQ(f.engine->ready().size(), 1u);
  EXPECT_EQ(f.engine->ready().front().requester, "b");
  EXPECT_EQ(f.engine->resolving(), 0u);
}

// Clearing and shutting down with one file held several times leave nothing either.
TEST_F(Scheduler, SharedFileGoesOnClearAndShutdown) {
  for (auto u : {"a", "b", "c"}) ask(u, "Canción de prueba");
  f.engine->on_resolved(resolved(RequestId{1}, f.track("prueba01ABC", "Prueba")));
  EXPECT_EQ(f.engine->ready().size(), 2u);
  EXPECT_EQ(status(0), EntryStatus::Pending);  // moved up in this run: taken at the next
  ask("x", "otra");
  EXPECT_EQ(status(0), EntryStatus::Ready);
  ASSERT_EQ(f.rec->resolves.size(), 2u);  // "otra"; the others took the file in hand
  EXPECT_EQ(f.rec->resolves[1].query.text, "otra");
  EXPECT_EQ(f.engine->file_holders().begin()->second, 3u);
  f.engine->handle_command(EngineCommand::ClearQueue{});
  EXPECT_TRUE(fs::is_empty(f.dir.path()));
  EXPECT_TRUE(f.engine->file_holders().empty());

  for (auto u : {"d", "e"}) ask(u, "Canción de prueba");
  f.engine->on_resolved(resolved(RequestId{4}, f.track("prueba01ABC", "Prueba")));
  f.engine->shutdown();
  EXPECT_TRUE(fs::is_empty(f.dir.path()));
}

TEST_F(Scheduler, ClearAndShutdownDeleteEveryFileTheyHold) {
  for (auto u : {"a", "b", "c"}) ask(u, std::string("tema ") + u);
  std::vector<fs::path> files;
  for (int i = 1; i <= 3; ++i) {
    auto t = f.track(fmt::format("id{}", i), fmt::format("T{}", i));
    files.push_back(t.path);
    f.engine->on_resolved(resolved(RequestId{static_cast<std::uint64_t>(i)}, std::move(t)));
  }
  ASSERT_EQ(f.engine->ready().size(), 2u);
  ASSERT_EQ(f.engine->queue().size(), 1u);
  quelvo::testing::write_file(f.dir / "stray.part", "x");  // a file no one follows
  fs::create_directories(f.dir / "sub");
  log::Capture cap;
  f.rec->audio.clear();
  f.engine->shutdown();
  EXPECT_EQ(f.rec->audio, std::vector<std::string>{"stop"});
  EXPECT_TRUE(f.rec->audio_dropped);
  EXPECT_FALSE(f.engine->has_audio());
  for (const auto& p : files) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_FALSE(fs::exists(f.dir / "stray.part"));
  auto logged = cap.find("cache vaciado al cerrar el engine");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].field("borrados")->value, "1");
  EXPECT_FALSE(f.state().now_playing);
  EXPECT_TRUE(f.state().queue_rows.empty());
}

}  // namespace
}  // namespace quelvo::engine::testing
