#pragma once
// AudioOutput: the system's default audio output, opened through SDL.
//
// Belongs to the audio thread: it initialises SDL's audio subsystem when it opens and quits
// it when dropped, and only that thread opens, attaches and drops it. SDL runs the render
// callback on its own thread; the callback hands the device buffer to the attached `Player`
// (player.hpp), or plays silence while none is attached. Dropping the output stops the
// callback and ends all sound; nothing is written or logged on closing.
//
// While the player holds nothing the audio thread closes the device (`go_idle`): a paused SDL
// device still runs its thread and writes silence, a closed one costs nothing. `wake` opens it
// again with the format first obtained, so the player's converters stay valid.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

struct SDL_AudioSpec;

namespace quelvo::player {

class Player;

// The step that opens the system's default device: given what is wanted and the changes SDL
// may make to it, it fills in what was obtained and gives the device's id, or the error's
// text. The program uses SDL's own; a test puts one in front of it that fails when told to.
// Called on the output's thread only, like everything of the output.
using DeviceOpener =
    std::function<std::expected<std::uint32_t, std::string>(const SDL_AudioSpec& want, SDL_AudioSpec& have,
                                                            int allowed_changes)>;
DeviceOpener sdl_device_opener();

class AudioOutput {
 public:
  // Opens the default output with 32-bit float samples, at the device's own rate and
  // channel count. The error is SDL's text. Every opening of its device, later ones included,
  // goes through `open_device`.
  static std::expected<std::unique_ptr<AudioOutput>, std::string> open_default(
      DeviceOpener open_device = sdl_device_opener());

  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  std::uint32_t rate() const noexcept { return rate_; }
  std::uint16_t channels() const noexcept { return channels_; }

  // Stops or restarts the device pulling samples; the callback is not called while paused.
  void set_device_paused(bool paused) noexcept;
  // Closes the device (the callback stops); nothing when it is closed already.
  void go_idle() noexcept;
  // Opens the device again, running, with the first format; nothing when it is open. The
  // error is SDL's text.
  std::expected<void, std::string> wake();
  bool is_idle() const noexcept { return device_ == 0; }

  // Frees what SDL keeps for the calling thread (its error text); a thread that is not SDL's
  // own calls it before it ends.
  static void release_thread_state() noexcept;

 private:
  friend class Player;
  AudioOutput() = default;
  // Sets the player the callback renders into (nullptr: silence). Returns once the callback
  // is not running, so that a detached player may be dropped at once.
  void attach(Player* player) noexcept;
  static void render_callback(void* self, std::uint8_t* stream, int len) noexcept;

  std::expected<std::uint32_t, std::string> open_device(int allowed_changes);

  DeviceOpener opener_;
  std::uint32_t device_ = 0;  // 0 while idle
  std::uint16_t samples_ = 0;  // the buffer size first obtained
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  Player* player_ = nullptr;  // read by the callback under SDL's device lock
};

}  // namespace quelvo::player
