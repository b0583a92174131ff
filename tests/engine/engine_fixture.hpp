#pragma once
// A test engine wired to fakes: an audio thread that records its commands, chat tasks that
// record their aborts, resolve tasks that record what they were asked, a scripted yt-dlp
// check and a hand-moved clock. Handlers are called directly, one message at a time.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::engine::testing {

// What the audio fake was told, as short words ("play:<file name>", "stop", "volume:0.5").
std::string describe(const player::AudioCommand& command);

struct Recorder {
  std::vector<std::string> audio;  // commands sent to the audio fake
  std::vector<std::uint64_t> plays;  // the number of each Play, in order
  bool audio_dropped = false;
  int decoder_prepares = 0;  // PrepareDecoder commands (not in `audio`)
  int chat_started = 0;
  int chat_aborted = 0;
  std::vector<std::string> chat_urls;
  std::vector<sync::Sender<chat::ChatMsg>> chat_senders;  // each started task's sender
  struct Resolve {
    SongQuery query;
    RequestId id;
    std::string program;
  };
  std::vector<Resolve> resolves;
  std::vector<std::expected<std::string, resolver::ResolveError>> ytdlp_answers;  // consumed in order
  int ytdlp_checks = 0;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  bool audio_fails = false;
  std::shared_ptr<player::BandLevels> levels = std::make_shared<player::BandLevels>();
  std::optional<std::filesystem::path> included;
  // What the look at the included copy's folder gives, and the folders it was given.
  std::expected<resolver::IncludedSetup, std::string> included_setup = resolver::IncludedSetup{"2023.03.04", "2.9.6"};
  std::vector<std::filesystem::path> included_looks;
};

EnginePorts fake_ports(std::shared_ptr<Recorder> rec);

// Chat messages and audio events, built the way their senders build them.
chat::ChatMsg chat_comment(std::string comment, std::string unique_id, std::string nickname = {},
                           std::string user_id = {});
chat::ChatMsg chat_data(chat::ChatData data);
chat::ChatMsg chat_connecting(std::uint32_t attempt);
chat::ChatMsg chat_connected();
chat::ChatMsg chat_disconnected(std::string reason);
chat::ChatMsg chat_not_tikfinity();
player::AudioEvent ev_output_ready();
player::AudioEvent ev_output_unavailable(std::string reason);
player::AudioEvent ev_progress(bool paused, std::uint64_t queued, std::chrono::nanoseconds position);
// `track` is the number of the Play the event is about (Recorder::plays).
player::AudioEvent ev_track_finished(std::uint64_t track);
player::AudioEvent ev_stopped(std::uint64_t last_track);
player::AudioEvent ev_playback_failed(std::string reason, std::uint64_t track);
resolver::ResolveOutcome resolved(RequestId id, resolver::ResolvedTrack track);
resolver::ResolveOutcome failed(RequestId id, resolver::ResolveError error);

class EngineFixture {
 public:
  explicit EngineFixture(config::Config config = test_config());
  static config::Config test_config();

  // Starts the audio fake (as the loop does first).
  void start_audio() { engine->start_audio(); }
  // A downloaded file in the cache folder, and the track that names it.
  resolver::ResolvedTrack track(std::string id, std::string title, std::chrono::seconds duration = std::chrono::seconds(180));
  SharedState state() const { return shared->copy(); }
  std::vector<std::string> notice_texts() const;
  std::string last_notice() const;

  quelvo::testing::TempDir dir;
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  SharedStatePtr shared;
  std::shared_ptr<int> repaints = std::make_shared<int>(0);
  std::unique_ptr<Engine> engine;
};

}  // namespace quelvo::engine::testing
