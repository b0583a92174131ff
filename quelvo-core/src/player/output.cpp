/*
 * Opens the system's default audio device through SDL as 32-bit float and feeds SDL's callback
 * from an attached Player. open_default initialises SDL audio and opens through the injected
 * opener, letting the device choose rate, channel count and buffer size. open_device then records
 * what was obtained in rate_, channels_ and samples_. go_idle and wake close and reopen device_,
 * and the reopen allows no changes, so that first format holds for the output's life. attach swaps
 * player_ under SDL's device lock, so the callback never reads it while it changes.
 */
#include "player/output.hpp"

#include <SDL.h>

#include <algorithm>
#include <span>

#include "player/library_logs.hpp"
#include "player/player.hpp"
#include "player/sdl_subsystems.hpp"

namespace quelvo::player {

DeviceOpener sdl_device_opener() {
  // SDL returns 0 for a failed open, and the error text is read straight away, before another SDL
  // call on this thread can replace it.
  return [](const SDL_AudioSpec& want, SDL_AudioSpec& have, int allowed_changes) -> std::expected<std::uint32_t, std::string> {
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed_changes);
    if (dev == 0) return std::unexpected(std::string(SDL_GetError()));
    return dev;
  };
}

std::expected<std::unique_ptr<AudioOutput>, std::string> AudioOutput::open_default(DeviceOpener open_device) {
  install_library_log_bridges();
  if (auto up = init_sdl_subsystems(SDL_INIT_AUDIO); !up) return std::unexpected(std::move(up.error()));

  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<AudioOutput> out(new AudioOutput());
  out->opener_ = std::move(open_device);
  // These values are only a request: with the change flags below, open_device overwrites them with
  // what the device gives, for example 44100 Hz and 6 channels.
  out->rate_ = 48000;
  out->channels_ = 2;
  out->samples_ = 1024;
  // The format stays float (SDL converts to the hardware's); rate and channels are the
  // device's own, so that SDL does not convert twice.
  auto dev = out->open_device(SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                              SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (!dev) {
    quit_sdl_subsystems(SDL_INIT_AUDIO);
    return std::unexpected(std::move(dev.error()));
  }
  out->device_ = *dev;
  SDL_PauseAudioDevice(out->device_, 0);
  return out;
}

std::expected<std::uint32_t, std::string> AudioOutput::open_device(int allowed_changes) {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate_);
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(channels_);
  want.samples = samples_;
  want.callback = &AudioOutput::render_callback;
  // The callback finds the output through this pointer, which stays valid because the output lives
  // on the heap behind its unique_ptr.
  want.userdata = this;
  SDL_AudioSpec have{};
  auto dev = opener_(want, have, allowed_changes);
  if (!dev) return dev;
  // The first opening fixes the format here. A reopen with no changes allowed gets back what it
  // asked for, so these values stay the same.
  rate_ = static_cast<std::uint32_t>(have.freq);
  channels_ = have.channels;
  samples_ = have.samples;
  return dev;
}

void AudioOutput::go_idle() noexcept {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);  // waits for the callback to return
  // 0 marks the idle state that is_idle, wake and attach test.
  device_ = 0;
}

std::expected<void, std::string> AudioOutput::wake() {
  if (device_ != 0) return {};
  // No change allowed: SDL converts to whatever the device now wants.
  auto dev = open_device(0);
  if (!dev) return std::unexpected(std::move(dev.error()));
  device_ = *dev;
  // The device is unpaused as at the first opening, so it pulls samples as soon as it is open.
  SDL_PauseAudioDevice(device_, 0);
  return {};
}

AudioOutput::~AudioOutput() {
  go_idle();
  quit_sdl_subsystems(SDL_INIT_AUDIO);
}

void AudioOutput::set_device_paused(bool paused) noexcept {
  if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioOutput::release_thread_state() noexcept { SDL_TLSCleanup(); }

void AudioOutput::attach(Player* player) noexcept {
  if (device_ == 0) {  // no callback runs
    player_ = player;
    return;
  }
  SDL_LockAudioDevice(device_);  // the callback runs under this lock
  player_ = player;
  SDL_UnlockAudioDevice(device_);
}

void AudioOutput::render_callback(void* self, std::uint8_t* stream, int len) noexcept {
  auto* out = static_cast<AudioOutput*>(self);
  // len is in bytes and the format is float. For example, 1024 frames × 2 channels × 4 bytes =
  // 8192 bytes, which gives 2048 floats.
  std::span<float> buffer(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float));
  if (out->player_) out->player_->render(buffer);
  else std::fill(buffer.begin(), buffer.end(), 0.0f);
}

}  // namespace quelvo::player
