#include "player/audio_thread.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "log/log.hpp"
#include "platform/thread_name.hpp"
#include "player/decoder.hpp"
#include "player/ffmpeg_library.hpp"
#include "player/output.hpp"
#include "player/player.hpp"

namespace quelvo::player {

namespace {

// A track ready for the player, or the reason it cannot be played.
std::expected<std::unique_ptr<Source>, std::string> open_track(const std::filesystem::path& path,
                                                                const std::shared_ptr<BandLevels>& band_levels) {
  auto file = AudioFile::open(path);
  if (!file) {
    QUELVO_LOG(Debug, AUDIO_THREAD_TARGET, "no se pudo abrir el archivo de audio", log::shown("err", file.error()));
    return std::unexpected(std::string(CANNOT_OPEN_TEXT));
  }
  auto decoder = Decoder::open(std::move(*file));
  if (!decoder) {
    QUELVO_LOG(Debug, AUDIO_THREAD_TARGET, "formato de audio no soportado", log::shown("err", decoder.error()));
    return std::unexpected(std::string(UNSUPPORTED_FORMAT_TEXT));
  }
  return std::make_unique<Metered>(std::move(*decoder), band_levels);
}

void report_failure(const sync::Sender<AudioEvent>& events, std::string reason, std::uint64_t track) {
  QUELVO_LOG(Warn, AUDIO_THREAD_TARGET, "no se pudo decodificar el audio", log::shown("reason", reason));
  // Undelivered: dropped, the loop goes on.
  events.send(event::PlaybackFailed{std::move(reason), track});
}

// Without FFmpeg every track would fail as an unplayable format, and the streamer would blame
// each song: the engine is told once, so that it hands no further track over.
void tell_missing_decoder(const sync::Sender<AudioEvent>& events, bool& told) {
  if (told) return;
  const auto library = ffmpeg_library();
  if (library) return;
  told = true;
  QUELVO_LOG(Warn, AUDIO_THREAD_TARGET, "no se pudo cargar FFmpeg", log::shown("err", library.error()));
  events.send(event::DecoderUnavailable{"no se pudo cargar FFmpeg: " + library.error()});  // undelivered: dropped
}

// The device runs only while the render thread has work: closed while the player holds
// nothing, paused while it is paused (unless a stop or skip waits to be applied). A device
// that will not open again for a held track leaves it waiting: the engine is told once, then
// told when it opens; it is tried again at every wake-up. False when the engine has gone.
bool fit_output(AudioOutput& output, const Player& player, const sync::Sender<AudioEvent>& events,
                bool& unavailable) {
  if (player.counts().held == 0) {
    output.go_idle();
    return true;
  }
  if (output.is_idle()) {
    if (auto woke = output.wake(); !woke) {
      if (!unavailable) {
        QUELVO_LOG(Warn, AUDIO_THREAD_TARGET, "no se pudo abrir el dispositivo de audio", log::shown("err", woke.error()));
        unavailable = true;
        // Undelivered: the next Progress finds the engine gone.
        events.send(event::OutputUnavailable{OUTPUT_UNAVAILABLE_TEXT});
      }
      return true;
    }
    if (unavailable) {
      unavailable = false;
      if (!events.send(event::OutputReady{})) return false;
    }
  }
  output.set_device_paused(!player.needs_render());
  return true;
}

float clamp_volume(float v) noexcept {
  if (std::isnan(v)) return 0.0f;
  return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

// ---- the thread -------------------------------------------------------------------------

void audio_thread_main(sync::Receiver<AudioCommand> commands, sync::Sender<AudioEvent> events,
                       std::shared_ptr<BandLevels> band_levels, DeviceOpener open_device) {
  auto output = AudioOutput::open_default(std::move(open_device));
  if (!output) {
    QUELVO_LOG(Warn, AUDIO_THREAD_TARGET, "no se pudo abrir el dispositivo de audio", log::shown("err", output.error()));
    events.send(event::OutputUnavailable{OUTPUT_UNAVAILABLE_TEXT});
    return;
  }
  auto player = std::make_unique<Player>(**output);
  // The player goes before the output it renders into.
  auto close = [&] {
    player.reset();
    output->reset();
  };
  if (!events.send(event::OutputReady{})) return close();

  auto last_progress = std::chrono::steady_clock::now();
  // Leavings, not only the count: a source that ends in the wake-up in which a Play appended
  // another leaves the count unchanged, and still yields its own TrackFinished.
  std::uint64_t last_leavings = player->counts().left;
  // The Play numbers of the sources held, oldest first: the sources leave in this order.
  std::deque<std::uint64_t> held_tracks;
  bool unavailable = false;
  std::uint64_t last_play = 0;
  bool decoder_told = false;

  for (;;) {
    if (!fit_output(**output, *player, events, unavailable)) return close();
    auto received = commands.recv_for(AUDIO_WAIT);
    bool shutdown = !received && received.error() == sync::RecvError::Closed;
    bool engine_gone = false;
    if (received) {
      std::visit(
          [&](auto& cmd) {
            using T = std::decay_t<decltype(cmd)>;
            if constexpr (std::is_same_v<T, command::Play>) {
              last_play = cmd.track;
              auto track = open_track(cmd.path, band_levels);
              if (!track) {
                tell_missing_decoder(events, decoder_told);
                report_failure(events, std::move(track.error()), cmd.track);
                return;
              }
              // An append after a stop waits for the stopped sources to leave: the device
              // must run for that.
              engine_gone = !fit_output(**output, *player, events, unavailable);
              if (!player->append(std::move(*track))) {
                tell_missing_decoder(events, decoder_told);
                report_failure(events, UNSUPPORTED_FORMAT_TEXT, cmd.track);
              }
              else held_tracks.push_back(cmd.track);
            } else if constexpr (std::is_same_v<T, command::Pause>) {
              player->pause();
              band_levels->clear();
            } else if constexpr (std::is_same_v<T, command::Resume>) {
              player->play();
            } else if constexpr (std::is_same_v<T, command::Skip>) {
              player->skip_one();
            } else if constexpr (std::is_same_v<T, command::Stop>) {
              player->stop();
              band_levels->clear();
            } else if constexpr (std::is_same_v<T, command::SetVolume>) {
              player->set_volume(clamp_volume(cmd.volume));
            } else if constexpr (std::is_same_v<T, command::Shutdown>) {
              shutdown = true;
            } else if constexpr (std::is_same_v<T, command::PrepareDecoder>) {
              tell_missing_decoder(events, decoder_told);
            }
          },
          *received);
    }
    if (engine_gone) return close();
    if (shutdown) {
      player->stop();
      band_levels->clear();
      close();  // no event
      // A window that the render thread finished just before the stop took effect could
      // have been published after the clear; with the player gone nothing publishes now.
      band_levels->clear();
      return;
    }

    // After every wake-up: the sources that left, then Stopped or Progress. Count and
    // leavings come from one instant.
    player->reclaim();
    const Player::Counts now_held = player->counts();
    const std::size_t n = now_held.held;
    bool delivered = true;
    for (std::uint64_t i = last_leavings; i < now_held.left && delivered; ++i) {
      std::uint64_t track = 0;
      if (!held_tracks.empty()) {
        track = held_tracks.front();
        held_tracks.pop_front();
      }
      delivered = events.send(event::TrackFinished{track});
    }
    if (delivered && now_held.left > last_leavings && n == 0) {
      delivered = events.send(event::Stopped{last_play});
    } else if (delivered && n > 0) {
      const auto now = std::chrono::steady_clock::now();
      const auto elapsed = now > last_progress ? now - last_progress : std::chrono::steady_clock::duration::zero();
      if (elapsed >= PROGRESS_INTERVAL) {
        last_progress = now;
        delivered = events.send(event::Progress{player->is_paused(), n, player->position()});
      }
    }
    last_leavings = now_held.left;
    if (!delivered) return close();  // the engine has gone; the levels stay as they are
  }
}

// ---- the handle -------------------------------------------------------------------------

AudioThreadHandle::AudioThreadHandle(sync::Sender<AudioCommand> commands, std::shared_ptr<BandLevels> band_levels,
                                     std::thread thread)
    : commands_(std::move(commands)), band_levels_(std::move(band_levels)), thread_(std::move(thread)) {}

AudioThreadHandle& AudioThreadHandle::operator=(AudioThreadHandle&& other) noexcept {
  if (this != &other) {
    shut_down();
    commands_ = std::move(other.commands_);
    band_levels_ = std::move(other.band_levels_);
    thread_ = std::move(other.thread_);
    other.thread_.reset();
  }
  return *this;
}

AudioThreadHandle::~AudioThreadHandle() { shut_down(); }

void AudioThreadHandle::shut_down() noexcept {
  if (!thread_ || !thread_->joinable()) return;
  commands_.send(command::Shutdown{});  // fails quietly once the thread has gone
  thread_->join();
  thread_.reset();
}

void AudioThreadHandle::send(AudioCommand command) const {
  if (!commands_.send(std::move(command)))
    QUELVO_LOG(Debug, AUDIO_THREAD_TARGET, "orden de audio descartada: el hilo ya no está");
}

std::expected<AudioThreadHandle, std::error_code> spawn_audio_thread(sync::Sender<AudioEvent> events,
                                                                     DeviceOpener open_device) {
  auto [commands_tx, commands_rx] = sync::channel<AudioCommand>();
  auto band_levels = std::make_shared<BandLevels>();
  try {
    std::thread thread([rx = std::move(commands_rx), events = std::move(events), band_levels,
                        open_device = std::move(open_device)]() mutable {
      platform::set_current_thread_name("quelvo-audio");
      try {
        audio_thread_main(std::move(rx), std::move(events), std::move(band_levels), std::move(open_device));
      } catch (...) {
        // Nothing crosses the thread's edge; the thread just ends.
      }
      AudioOutput::release_thread_state();
    });
    return AudioThreadHandle(std::move(commands_tx), std::move(band_levels), std::move(thread));
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  }
}

}  // namespace quelvo::player
