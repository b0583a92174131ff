#pragma once
// The audio thread, `quelvo-audio`: it owns the default audio output and the player on it,
// obeys `AudioCommand` values and reports `AudioEvent` values.
//
// Threads and ownership:
// - The engine thread creates the thread with `spawn_audio_thread` and owns the returned
//   `AudioThreadHandle`; it sends commands through it (never waiting) and receives the events
//   on its own channel, whose sending end it passed in.
// - The audio thread alone owns the output and the player; it receives the commands and sends
//   the events. SDL's render thread, underneath it, decodes and meters the samples.
// - The `BandLevels` block is shared (std::shared_ptr) by the handle, the thread, every
//   meter and the window; it outlives the thread while anyone holds it.
// - Dropping the handle sends Shutdown and joins the thread (blocking the dropping thread).
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>

#include "player/levels.hpp"
#include "player/output.hpp"
#include "sync/channel.hpp"

namespace quelvo::player {

// How long the thread waits for a command before it looks at the player anyway.
inline constexpr std::chrono::milliseconds AUDIO_WAIT{250};
// The least time between two Progress events.
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{250};

inline constexpr const char* AUDIO_THREAD_TARGET = "quelvo_core::player::audio_thread";
inline constexpr const char* OUTPUT_UNAVAILABLE_TEXT = "no se encontró una salida de audio en esta PC";
inline constexpr const char* CANNOT_OPEN_TEXT = "no se pudo abrir el archivo de audio";
inline constexpr const char* UNSUPPORTED_FORMAT_TEXT = "ese audio está en un formato que no se puede reproducir";

// ---- commands (engine → audio thread), in this order ----
namespace command {
struct Play {
  std::filesystem::path path;  // a cached audio file
  // The sender's number for this track; the events about it carry it back.
  std::uint64_t track = 0;
};
struct Pause {};
struct Resume {};
struct Skip {};
struct Stop {};
struct SetVolume {
  float volume = 1.0f;  // clamped to 0.0..=1.0 by the thread
};
struct Shutdown {};
// Load the decoder (FFmpeg) now, ahead of the first Play: the engine asks once a request is
// queued, so that a missing FFmpeg is told before any track is handed over, while the start
// of the window does not wait for it. Answered with DecoderUnavailable when it cannot load.
struct PrepareDecoder {};
}  // namespace command

using AudioCommand = std::variant<command::Play, command::Pause, command::Resume, command::Skip, command::Stop,
                                  command::SetVolume, command::Shutdown, command::PrepareDecoder>;

// ---- events (audio thread → engine), in this order ----
namespace event {
// The output exists: first at the start, and again when a device that would not open for a
// held track has opened.
struct OutputReady {};
// The output cannot be opened: at the start (the thread then ends), or when its device, closed
// while the player held nothing, will not open again for a track (the thread keeps the tracks
// and tries again at every wake-up).
struct OutputUnavailable {
  std::string text;  // always OUTPUT_UNAVAILABLE_TEXT
};
struct Progress {
  bool paused = false;
  std::uint64_t queued = 0;  // sources in the player, the one playing included
  std::chrono::nanoseconds position{0};  // in the current source
};
struct TrackFinished {
  std::uint64_t track = 0;  // the Play's number of the source that left
};
struct Stopped {
  std::uint64_t last_track = 0;  // the number of the last Play handled before it
};
struct PlaybackFailed {
  std::string reason;  // CANNOT_OPEN_TEXT or UNSUPPORTED_FORMAT_TEXT
  std::uint64_t track = 0;  // the number of the Play that failed
};
// FFmpeg cannot be loaded, so no track can play: once, at PrepareDecoder or at the first Play.
struct DecoderUnavailable {
  std::string text;  // "no se pudo cargar FFmpeg: " and the loader's text
};
}  // namespace event

using AudioEvent = std::variant<event::OutputReady, event::OutputUnavailable, event::Progress, event::TrackFinished,
                                event::Stopped, event::PlaybackFailed, event::DecoderUnavailable>;

// The engine's side of the audio thread. Move-only; used by one thread at a time.
class AudioThreadHandle {
 public:
  AudioThreadHandle(sync::Sender<AudioCommand> commands, std::shared_ptr<BandLevels> band_levels, std::thread thread);
  AudioThreadHandle(AudioThreadHandle&&) noexcept = default;
  // Shuts down and joins the thread this handle held, then takes the other's.
  AudioThreadHandle& operator=(AudioThreadHandle&& other) noexcept;
  AudioThreadHandle(const AudioThreadHandle&) = delete;
  AudioThreadHandle& operator=(const AudioThreadHandle&) = delete;
  // Sends Shutdown (a failure is ignored) and joins the thread, with no time limit.
  ~AudioThreadHandle();

  // Never waits. Once the thread has gone the command is dropped, with a debug event.
  void send(AudioCommand command) const;

  const std::shared_ptr<BandLevels>& band_levels() const noexcept { return band_levels_; }

 private:
  void shut_down() noexcept;

  sync::Sender<AudioCommand> commands_;
  std::shared_ptr<BandLevels> band_levels_;
  std::optional<std::thread> thread_;
};

// Creates the command channel and the level block (all 0.0) and starts `quelvo-audio`
// running `audio_thread_main`. The error is the system's when the thread cannot start.
std::expected<AudioThreadHandle, std::error_code> spawn_audio_thread(sync::Sender<AudioEvent> events,
                                                                     DeviceOpener open_device = sdl_device_opener());

// The thread's body: opens the output, then serves commands until Shutdown, until every
// command sender has gone or until the engine's event receiver has gone. The output's device
// is closed while the player holds nothing and paused while the player is paused; when it
// will not open again, OutputUnavailable goes out once and OutputReady once it has opened.
void audio_thread_main(sync::Receiver<AudioCommand> commands, sync::Sender<AudioEvent> events,
                       std::shared_ptr<BandLevels> band_levels, DeviceOpener open_device = sdl_device_opener());

}  // namespace quelvo::player
