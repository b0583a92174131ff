#pragma once
// An audio device opener that fails while it is told to, in front of SDL's own: for the tests
// of what happens when the device will not open. The test's thread tells it; the audio thread
// opens through it.
#include <atomic>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <string>

#include "player/output.hpp"

namespace quelvo::testing {

class FailingDevice {
 public:
  // The next `n` openings fail; later ones open SDL's device.
  void fail_next(int n) { state_->failures_left.store(n); }
  void fail_until_told() { fail_next(std::numeric_limits<int>::max()); }
  // Openings asked for so far, failed or not.
  int attempts() const { return state_->attempts.load(); }

  player::DeviceOpener opener() const {
    return [state = state_, sdl = player::sdl_device_opener()](
               const SDL_AudioSpec& want, SDL_AudioSpec& have, int changes) -> std::expected<std::uint32_t, std::string> {
      state->attempts.fetch_add(1);
      int left = state->failures_left.load();
      while (left > 0 && !state->failures_left.compare_exchange_weak(left, left - 1)) {
      }
      if (left > 0) return std::unexpected(std::string("el dispositivo está ocupado"));
      return sdl(want, have, changes);
    };
  }

 private:
  struct State {
    std::atomic<int> failures_left{0};
    std::atomic<int> attempts{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quelvo::testing
