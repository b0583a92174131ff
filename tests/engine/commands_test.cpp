/*
 * Drives the engine through EngineFixture, whose recorder counts chat task starts and aborts, chat
 * URLs and senders, and audio commands, alongside repaints and notices. Player controls and
 * SetVolume act only after start_audio. ClearQueue stops playback and deletes ready files. Connect
 * and Disconnect abort the current chat task and close its channel so that late messages are
 * dropped. apply_config reconnects only when the address changes while not idle. Audio events
 * update the flags and notices in the engine state.
 */
#include "engine/command.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_fixture.hpp"
#include "log/capture.hpp"

namespace quelvo::engine::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Commands, PlayerControlsNeedTheAudioThread) {
  EngineFixture f;
  // Request 1 from user "a" is resolved into a ready track, so there is something a control could
  // act on.
  f.engine->handle_chat_msg(chat_comment("!dj uno", "a"));
  f.engine->on_resolved(resolved(RequestId{1}, f.track("id1", "Uno")));
  const int repaints = *f.repaints;
  const auto notices = f.notice_texts().size();
  f.engine->handle_command(EngineCommand::Pause{});
  f.engine->handle_command(EngineCommand::Resume{});
  f.engine->handle_command(EngineCommand::Skip{});
  f.engine->handle_command(EngineCommand::ClearQueue{});
  f.engine->handle_command(EngineCommand::SetVolume{0.1f});
  // Without the audio thread every control is dropped: no repaint, no notice, no audio command,
  // and the volume stays at 0.6.
  EXPECT_EQ(*f.repaints, repaints);
  EXPECT_EQ(f.notice_texts().size(), notices);
  EXPECT_EQ(f.engine->ready().size(), 1u);  // the hand-over happened, nothing was cleared
  EXPECT_EQ(f.state().volume, 0.6f);
  EXPECT_TRUE(f.rec->audio.empty());
}

TEST(Commands, PlayerControlsAndVolumeWithTheAudioThread) {
  EngineFixture f;
  f.start_audio();
  // Starting the audio thread sends the configured volume before any other command.
  EXPECT_EQ(f.rec->audio, std::vector<std::string>{"volume:0.6"});
  EXPECT_EQ(f.state().levels, f.rec->levels);
  f.engine->handle_command(EngineCommand::Pause{});
  f.engine->handle_command(EngineCommand::Resume{});
  f.engine->handle_command(EngineCommand::Skip{});
  f.engine->handle_command(EngineCommand::SetVolume{1.7f});
  // SetVolume clamps to 0 to 1, so 1.7 becomes 1 and -0.2 becomes 0, and the recorder shows the
  // clamped values.
  EXPECT_EQ(f.state().volume, 1.0f);
  EXPECT_EQ(f.engine->config().player.volume, 1.0f);
  f.engine->handle_command(EngineCommand::SetVolume{-0.2f});
  EXPECT_EQ(f.state().volume, 0.0f);
  EXPECT_EQ(f.rec->audio,
            (std::vector<std::string>{"volume:0.6", "pause", "resume", "skip", "volume:1", "volume:0"}));
  // The clamped volume updates the engine's config in memory but is not written to config.toml.
  EXPECT_FALSE(fs::exists(f.dir / "config.toml"));
}

TEST(Commands, ClearQueueStopsClearsAndSays) {
  EngineFixture f;
  f.start_audio();
  f.engine->handle_chat_msg(chat_comment("!dj uno", "a"));
  f.engine->handle_chat_msg(chat_comment("!dj dos", "b"));
  auto t = f.track("id1", "Uno");
  const fs::path p = t.path;
  f.engine->on_resolved(resolved(RequestId{1}, std::move(t)));
  f.engine->handle_command(EngineCommand::ClearQueue{});
  EXPECT_EQ(f.rec->audio.back(), "stop");
  EXPECT_TRUE(f.engine->ready().empty());
  EXPECT_TRUE(f.engine->queue().empty());
  // Clearing also deletes the ready track's downloaded file.
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(f.last_notice(), "Cola vaciada.");
  EXPECT_EQ(f.engine->resolving(), 1u);  // "dos" still resolves; its outcome will find no entry
}

TEST(Commands, ConnectAndDisconnect) {
  EngineFixture f;
  f.engine->connect_chat();
  EXPECT_EQ(f.rec->chat_started, 1);
  EXPECT_EQ(f.rec->chat_urls.back(), "ws://127.0.0.1:21213/");
  f.engine->handle_chat_msg(chat_connected());
  f.engine->handle_command(EngineCommand::Connect{});  // reconnects through Connecting
  // The Connected task is aborted before a new one starts, which leaves one abort and two starts.
  EXPECT_EQ(f.rec->chat_aborted, 1);
  EXPECT_EQ(f.rec->chat_started, 2);
  EXPECT_EQ(f.state().chat_status, ChatStatus::connecting());
  EXPECT_EQ(f.notice_texts().back(), "Conectando al chat…");
  f.engine->handle_command(EngineCommand::Disconnect{});
  EXPECT_EQ(f.rec->chat_aborted, 2);
  EXPECT_FALSE(f.engine->has_chat_task());
  EXPECT_EQ(f.state().chat_status, ChatStatus::idle());
  f.engine->handle_command(EngineCommand::Disconnect{});  // says so even with no task
  EXPECT_EQ(f.last_notice(), "Desconectado del chat.");
  EXPECT_EQ(f.rec->chat_aborted, 2);
}

// A chat task that is aborted may still be finishing a send on another thread (a read or a
// pause that completed just ahead of the abort). Whatever it sends, before or after, must not
// reach the engine: the header would show a stale Connecting or Disconnected.
TEST(Commands, NothingFromAnAbortedChatTaskReachesTheEngine) {
  const std::string lost = "Se perdió la conexión con TikFinity.";
  // Even rounds disconnect and odd rounds reconnect, each racing a thread that keeps sending on
  // the old channel.
  for (int round = 0; round < 20; ++round) {
    EngineFixture f;
    f.engine->connect_chat();
    ASSERT_EQ(f.rec->chat_senders.size(), 1u);
    f.engine->handle_chat_msg(chat_connected());
    const sync::Sender<chat::ChatMsg> old_task = f.rec->chat_senders[0];
    old_task.send(chat_disconnected(lost));  // queued, not yet read
    std::atomic<bool> started{false};
    std::thread racer([&] {
      started = true;
      // Sends alternate between Connecting and Disconnected and stop early once send returns false
      // after the channel closes.
      for (int i = 0; i < 5'000 && old_task.send(i % 2 ? chat_connecting(2) : chat_disconnected(lost)); ++i) {
      }
    });
    while (!started) std::this_thread::yield();
    const bool reconnect = round % 2 == 1;
    f.engine->handle_command(reconnect ? EngineCommand{EngineCommand::Connect{}} : EngineCommand{EngineCommand::Disconnect{}});
    racer.join();
    // The old channel is closed by the time handle_command returns, whichever command ran.
    EXPECT_TRUE(old_task.is_closed()) << "round " << round;
    EXPECT_FALSE(old_task.send(chat_disconnected(lost)));
    if (reconnect) {
      ASSERT_EQ(f.rec->chat_senders.size(), 2u);
      EXPECT_FALSE(f.rec->chat_senders[1].is_closed());  // the new task is heard
    }
    // Let the loop read whatever is left (it takes its inputs in a random order).
    for (int turn = 0; turn < 8; ++turn) {
      // Shutdown ends serve, so each turn needs a fresh command channel.
      auto [again, again_rx] = sync::channel<EngineCommand>();
      again.send(EngineCommand::Shutdown{});
      f.engine->serve(again_rx);
    }
    // Whatever stale messages were left, the status is only what the command set.
    EXPECT_EQ(f.state().chat_status, reconnect ? ChatStatus::connecting() : ChatStatus::idle()) << "round " << round;
  }
}

TEST(Commands, InvalidAddressConnectsNothing) {
  auto cfg = EngineFixture::test_config();
  cfg.chat.ws_url = "no es una url";
  EngineFixture f(cfg);
  f.engine->connect_chat();
  f.engine->handle_command(EngineCommand::Connect{});
  // Neither connect_chat nor Connect starts a task for an address that does not parse, and the
  // status asks the user to fix it in the settings.
  EXPECT_EQ(f.rec->chat_started, 0);
  EXPECT_EQ(f.state().chat_status.shown(), "La dirección de TikFinity no es válida. Revísala en Ajustes.");
}

TEST(Commands, ApplyConfigReconnectsOnlyForANewAddressWhileNotIdle) {
  EngineFixture f;
  f.start_audio();
  f.engine->connect_chat();
  f.engine->handle_chat_msg(chat_connected());
  f.rec->audio.clear();

  // Applying an unchanged config neither reconnects nor sends a volume.
  auto same = f.engine->config();
  const int repaints = *f.repaints;
  f.engine->handle_command(EngineCommand::apply_config(same));
  EXPECT_EQ(f.rec->chat_started, 1);
  EXPECT_TRUE(f.rec->audio.empty());  // same volume: nothing sent
  EXPECT_GT(*f.repaints, repaints);   // but the window is still repainted

  auto moved = f.engine->config();
  moved.chat.ws_url = "ws://127.0.0.1:4000/";
  moved.player.volume = 0.25f;
  moved.limits.max_queue = 7;
  moved.limits.max_per_user_in_queue = 3;
  moved.tools.ytdlp_path = "  /opt/yt-dlp  ";
  f.engine->handle_command(EngineCommand::apply_config(moved));
  // A new address while connected aborts the task and restarts it on the new URL. The same apply
  // also sends the volume, resizes the queue limits and trims the yt-dlp path.
  EXPECT_EQ(f.rec->chat_aborted, 1);
  EXPECT_EQ(f.rec->chat_urls.back(), "ws://127.0.0.1:4000/");
  EXPECT_EQ(f.rec->audio, std::vector<std::string>{"volume:0.25"});
  EXPECT_EQ(f.state().volume, 0.25f);
  EXPECT_EQ(f.engine->queue().max_queue(), 7u);
  EXPECT_EQ(f.engine->queue().max_per_user(), 3u);
  EXPECT_EQ(f.engine->resolver().ytdlp_program, "/opt/yt-dlp");

  f.engine->handle_command(EngineCommand::Disconnect{});
  auto idle = f.engine->config();
  idle.chat.ws_url = "ws://127.0.0.1:5000/";
  f.engine->handle_command(EngineCommand::apply_config(idle));
  EXPECT_EQ(f.rec->chat_started, 2);  // only stored while Idle
  f.engine->handle_command(EngineCommand::Connect{});
  EXPECT_EQ(f.rec->chat_urls.back(), "ws://127.0.0.1:5000/");
}

TEST(Commands, SliderVolumeLastsUntilTheNextApplyConfig) {
  EngineFixture f;
  f.start_audio();
  f.engine->handle_command(EngineCommand::SetVolume{0.9f});
  auto cfg = EngineFixture::test_config();  // the window's copy still says 0.6
  f.engine->handle_command(EngineCommand::apply_config(cfg));
  // Applying the config puts back its 0.6 volume and drops the slider's 0.9.
  EXPECT_EQ(f.rec->audio.back(), "volume:0.6");
  EXPECT_EQ(f.state().volume, 0.6f);
}

TEST(AudioEvents, OutputAndProgress) {
  EngineFixture f;
  f.start_audio();
  log::Capture cap;
  f.engine->handle_audio_event(ev_output_ready());
  EXPECT_TRUE(f.state().audio_ok);
  f.engine->handle_audio_event(ev_progress(true, 0, 5s));  // nothing shown: only the flag moves
  EXPECT_TRUE(f.state().paused);
  EXPECT_FALSE(f.state().now_playing);
  // Losing the output clears audio_ok, shows the reason as a notice and logs it at Error level.
  f.engine->handle_audio_event(ev_output_unavailable("no se encontró una salida de audio en esta PC"));
  EXPECT_FALSE(f.state().audio_ok);
  EXPECT_EQ(f.last_notice(), "no se encontró una salida de audio en esta PC");
  EXPECT_EQ(cap.find("sin salida de audio").at(0).level, log::Level::Error);
  EXPECT_TRUE(cap.contains("salida de audio lista"));
}

}  // namespace
}  // namespace quelvo::engine::testing
