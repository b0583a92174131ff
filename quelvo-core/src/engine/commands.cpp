// The window's commands and the audio thread's events.
#include <algorithm>
#include <type_traits>
#include <variant>

#include "engine/engine.hpp"
#include "log/log.hpp"

namespace quelvo::engine {

void Engine::handle_command(EngineCommand command) {
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, EngineCommand::Connect>) {
          notify(NoticeLevel::Info, "Conectando al chat…");
          connect_chat();
        } else if constexpr (std::is_same_v<C, EngineCommand::Disconnect>) {
          stop_chat_task();
          set_chat_status(ChatStatus::idle());
          notify(NoticeLevel::Info, "Desconectado del chat.");
        } else if constexpr (std::is_same_v<C, EngineCommand::Pause>) {
          if (audio_) audio_->send(player::command::Pause{});
        } else if constexpr (std::is_same_v<C, EngineCommand::Resume>) {
          if (audio_) audio_->send(player::command::Resume{});
        } else if constexpr (std::is_same_v<C, EngineCommand::Skip>) {
          if (audio_) audio_->send(player::command::Skip{});
        } else if constexpr (std::is_same_v<C, EngineCommand::ClearQueue>) {
          if (!audio_) return;
          audio_->send(player::command::Stop{});
          clear_all();
          notify(NoticeLevel::Info, "Cola vaciada.");
        } else if constexpr (std::is_same_v<C, EngineCommand::SetVolume>) {
          if (!audio_) return;
          // NaN is not a volume: it falls to silence rather than reaching the player.
          const float v = c.volume >= 0.0f ? std::min(c.volume, 1.0f) : 0.0f;
          config_.player.volume = v;
          audio_->send(player::command::SetVolume{v});
          update_shared([&](SharedState& s) { s.volume = v; });
        } else if constexpr (std::is_same_v<C, EngineCommand::ApplyConfig>) {
          if (c.config) apply_config(std::move(*c.config));
        } else if constexpr (std::is_same_v<C, EngineCommand::Shutdown>) {
          // The loop ends on Shutdown before it gets here.
        }
      },
      command.value);
}

void Engine::apply_config(config::Config next) {
  const bool address_changed = next.chat.ws_url != config_.chat.ws_url;
  min_role_ = next.command.min_role;
  user_cooldown_seconds_ = next.limits.user_cooldown_seconds;
  max_queue_ = next.limits.max_queue;
  max_per_user_ = next.limits.max_per_user_in_queue;
  queue_.set_limits(max_queue_, max_per_user_);
  resolver_ = build_resolver(next);
  const float volume = next.player.volume;
  if (audio_ && volume != config_.player.volume) audio_->send(player::command::SetVolume{volume});
  config_ = std::move(next);
  update_shared([&](SharedState& s) { s.volume = volume; });
  if (address_changed && chat_status_.kind() != ChatStatus::Kind::Idle) connect_chat();
}

void Engine::handle_audio_event(player::AudioEvent event) {
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, player::event::OutputReady>) {
          log::info(LOG_TARGET, "salida de audio lista");
          update_shared([](SharedState& s) { s.audio_ok = true; });
        } else if constexpr (std::is_same_v<E, player::event::OutputUnavailable>) {
          log::error(LOG_TARGET, "sin salida de audio", {log::shown("reason", e.text)});
          update_shared([](SharedState& s) { s.audio_ok = false; });
          notify(NoticeLevel::Warning, e.text);
        } else if constexpr (std::is_same_v<E, player::event::Progress>) {
          const auto position = std::chrono::duration_cast<std::chrono::nanoseconds>(e.position);
          const bool paused = e.paused;
          update_shared([&](SharedState& s) {
            if (s.now_playing) s.now_playing->position = position;
            s.paused = paused;
          });
        } else if constexpr (std::is_same_v<E, player::event::TrackFinished>) {
          on_track_finished(e.track);
        } else if constexpr (std::is_same_v<E, player::event::Stopped>) {
          // The player is empty: it has let go of every track whose Play it handled. One
          // handed over since is still on its way to the player: keep following it.
          bool dropped = false;
          for (std::size_t i = ready_.size(); i-- > 0;) {
            if (ready_[i].play > e.last_track) continue;
            (void)release_file(ready_[i].path);  // its file stays for the next emptying
            ready_.erase(ready_.begin() + static_cast<std::ptrdiff_t>(i));
            dropped = true;
          }
          if (ready_.empty()) update_shared([](SharedState& s) { s.now_playing.reset(); });
          else if (dropped) {
            announce_head();
            publish();
          }
        } else if constexpr (std::is_same_v<E, player::event::PlaybackFailed>) {
          log::warn(LOG_TARGET, "no se pudo reproducir el archivo", {log::shown("reason", e.reason)});
          // Named: a track handed over behind the playing one never sounded, so no "Suena"
          // told whose request is lost.
          // Without a decoder the format is not the song's fault.
          const std::string_view reason = decoder_missing_ ? NO_DECODER_TEXT : std::string_view(e.reason);
          NoticeText text{std::string(reason), {}};
          if (auto index = ready_index(e.track)) {
            const ReadyTrack& failed = ready_[*index];
            text = compose_notice("«{}» · {}: {}", {failed.title.view(), failed.requester.view(), reason});
            drop_ready_track(*index);
          }
          pump();
          notify(NoticeLevel::Warning, std::move(text));
        } else if constexpr (std::is_same_v<E, player::event::DecoderUnavailable>) {
          // Told once; from now on no track is handed over, and none is said to sound.
          log::warn(LOG_TARGET, "sin FFmpeg no se puede reproducir", {log::shown("reason", e.text)});
          decoder_missing_ = true;
          notify(NoticeLevel::Warning, e.text);
          pump();
        }
      },
      event);
}

}  // namespace quelvo::engine
