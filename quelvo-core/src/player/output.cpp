#include "player/output.hpp"

#include <SDL.h>

#include <algorithm>
#include <span>

#include "player/library_logs.hpp"
#include "player/player.hpp"
#include "player/sdl_subsystems.hpp"

namespace quelvo::player {

std::expected<std::unique_ptr<AudioOutput>, std::string> AudioOutput::open_default() {
  install_library_log_bridges();
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Quelvo");
  if (auto up = init_sdl_subsystems(SDL_INIT_AUDIO); !up) return std::unexpected(std::move(up.error()));

  std::unique_ptr<AudioOutput> out(new AudioOutput());
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &AudioOutput::render_callback;
  want.userdata = out.get();
  SDL_AudioSpec have{};
  // The format stays float (SDL converts to the hardware's); rate and channels are the
  // device's own, so that SDL does not convert twice.
  const SDL_AudioDeviceID dev =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                              SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (dev == 0) {
    std::string err = SDL_GetError();
    quit_sdl_subsystems(SDL_INIT_AUDIO);
    return std::unexpected(std::move(err));
  }
  out->device_ = dev;
  out->rate_ = static_cast<std::uint32_t>(have.freq);
  out->channels_ = have.channels;
  SDL_PauseAudioDevice(dev, 0);
  return out;
}

AudioOutput::~AudioOutput() {
  SDL_CloseAudioDevice(device_);  // waits for the callback to return
  quit_sdl_subsystems(SDL_INIT_AUDIO);
}

void AudioOutput::set_device_paused(bool paused) noexcept { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

void AudioOutput::release_thread_state() noexcept { SDL_TLSCleanup(); }

void AudioOutput::attach(Player* player) noexcept {
  SDL_LockAudioDevice(device_);  // the callback runs under this lock
  player_ = player;
  SDL_UnlockAudioDevice(device_);
}

void AudioOutput::render_callback(void* self, std::uint8_t* stream, int len) noexcept {
  auto* out = static_cast<AudioOutput*>(self);
  std::span<float> buffer(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float));
  if (out->player_) out->player_->render(buffer);
  else std::fill(buffer.begin(), buffer.end(), 0.0f);
}

}  // namespace quelvo::player
