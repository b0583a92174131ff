#include "engine_fixture.hpp"

#include <fmt/format.h>

namespace quelvo::engine::testing {
namespace {

class FakeAudio final : public AudioPort {
 public:
  explicit FakeAudio(std::shared_ptr<Recorder> rec) : rec_(std::move(rec)) {}
  ~FakeAudio() override { rec_->audio_dropped = true; }
  void send(player::AudioCommand command) override {
    if (const auto* play = std::get_if<player::command::Play>(&command)) rec_->plays.push_back(play->track);
    if (std::holds_alternative<player::command::PrepareDecoder>(command)) {
      ++rec_->decoder_prepares;
      return;
    }
    rec_->audio.push_back(describe(command));
  }
  std::shared_ptr<player::BandLevels> band_levels() const override { return rec_->levels; }

 private:
  std::shared_ptr<Recorder> rec_;
};

class FakeChat final : public ChatTask {
 public:
  explicit FakeChat(std::shared_ptr<Recorder> rec) : rec_(std::move(rec)) {}
  void abort() override { ++rec_->chat_aborted; }

 private:
  std::shared_ptr<Recorder> rec_;
};

}  // namespace

std::string describe(const player::AudioCommand& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, player::command::Play>) return "play:" + c.path.filename().string();
        else if constexpr (std::is_same_v<C, player::command::Pause>) return "pause";
        else if constexpr (std::is_same_v<C, player::command::Resume>) return "resume";
        else if constexpr (std::is_same_v<C, player::command::Skip>) return "skip";
        else if constexpr (std::is_same_v<C, player::command::Stop>) return "stop";
        else if constexpr (std::is_same_v<C, player::command::SetVolume>) return fmt::format("volume:{}", c.volume);
        else if constexpr (std::is_same_v<C, player::command::PrepareDecoder>) return "prepare";
        else return "shutdown";
      },
      command);
}

EnginePorts fake_ports(std::shared_ptr<Recorder> rec) {
  EnginePorts p;
  p.start_audio = [rec](sync::Sender<player::AudioEvent>) -> std::expected<std::unique_ptr<AudioPort>, std::string> {
    if (rec->audio_fails) return std::unexpected(std::string("sin hilos"));
    return std::make_unique<FakeAudio>(rec);
  };
  p.start_chat = [rec](url::Url url, sync::Sender<chat::ChatMsg> tx) -> std::unique_ptr<ChatTask> {
    ++rec->chat_started;
    rec->chat_urls.push_back(url.href());
    rec->chat_senders.push_back(std::move(tx));
    return std::make_unique<FakeChat>(rec);
  };
  p.start_resolve = [rec](resolver::YtdlpResolver r, SongQuery q, sync::Sender<resolver::ResolveOutcome>, RequestId id) {
    rec->resolves.push_back({std::move(q), id, r.ytdlp_program});
  };
  p.check_ytdlp = [rec](const resolver::YtdlpResolver&,
                        const StopRequest&) -> std::optional<std::expected<std::string, resolver::ResolveError>> {
    const std::size_t i = static_cast<std::size_t>(rec->ytdlp_checks++);
    if (i < rec->ytdlp_answers.size()) return rec->ytdlp_answers[i];
    return std::string("2023.03.04");
  };
  p.included_ytdlp = [rec] { return rec->included; };
  p.check_included = [rec](const std::filesystem::path& folder) {
    rec->included_looks.push_back(folder);
    return rec->included_setup;
  };
  p.now = [rec] { return rec->now; };
  return p;
}

chat::ChatMsg chat_comment(std::string comment, std::string unique_id, std::string nickname, std::string user_id) {
  chat::ChatData d;
  d.comment = std::move(comment);
  d.uniqueId = std::move(unique_id);
  d.nickname = std::move(nickname);
  d.userId = std::move(user_id);
  return chat_data(std::move(d));
}
chat::ChatMsg chat_data(chat::ChatData data) {
  return chat::ChatMsg{chat::ChatMsg::Event{std::make_unique<chat::ChatData>(std::move(data))}};
}
chat::ChatMsg chat_connecting(std::uint32_t attempt) { return chat::ChatMsg{chat::ChatMsg::Connecting{attempt}}; }
chat::ChatMsg chat_connected() { return chat::ChatMsg{chat::ChatMsg::Connected{}}; }
chat::ChatMsg chat_disconnected(std::string reason) {
  return chat::ChatMsg{chat::ChatMsg::Disconnected{std::move(reason)}};
}
chat::ChatMsg chat_not_tikfinity() { return chat::ChatMsg{chat::ChatMsg::NotTikFinity{}}; }

player::AudioEvent ev_output_ready() { return player::event::OutputReady{}; }
player::AudioEvent ev_output_unavailable(std::string reason) {
  return player::event::OutputUnavailable{std::move(reason)};
}
player::AudioEvent ev_progress(bool paused, std::uint64_t queued, std::chrono::nanoseconds position) {
  return player::event::Progress{paused, queued, position};
}
player::AudioEvent ev_track_finished(std::uint64_t track) { return player::event::TrackFinished{track}; }
player::AudioEvent ev_stopped(std::uint64_t last_track) { return player::event::Stopped{last_track}; }
player::AudioEvent ev_playback_failed(std::string reason, std::uint64_t track) {
  return player::event::PlaybackFailed{std::move(reason), track};
}

resolver::ResolveOutcome resolved(RequestId id, resolver::ResolvedTrack track) {
  return resolver::ResolveOutcome{id.value, std::move(track)};
}
resolver::ResolveOutcome failed(RequestId id, resolver::ResolveError error) {
  return resolver::ResolveOutcome{id.value, std::unexpected(std::move(error))};
}

config::Config EngineFixture::test_config() {
  config::Config c;
  c.limits.user_cooldown_seconds = 0;
  c.limits.max_per_user_in_queue = 1;
  c.limits.max_queue = 50;
  return c;
}

EngineFixture::EngineFixture(config::Config config) {
  shared = std::make_shared<SharedStateCell>(config.player.volume);
  auto count = repaints;
  engine = std::make_unique<Engine>(std::move(config), dir.path(), shared, RepaintCallback([count] { ++*count; }),
                                    fake_ports(rec));
}

resolver::ResolvedTrack EngineFixture::track(std::string id, std::string title, std::chrono::seconds duration) {
  resolver::ResolvedTrack t;
  t.path = dir / (id + ".m4a");
  quelvo::testing::write_file(t.path, "audio");
  t.id = std::move(id);
  t.title = std::move(title);
  t.uploader = "canal";
  t.duration = duration;
  return t;
}

std::vector<std::string> EngineFixture::notice_texts() const {
  std::vector<std::string> out;
  for (const auto& n : state().notices) out.emplace_back(n.text.view());
  return out;
}

std::string EngineFixture::last_notice() const {
  auto s = state();
  return s.notices.empty() ? std::string() : std::string(s.notices.back().text.view());
}

}  // namespace quelvo::engine::testing
