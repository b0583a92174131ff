#include "player/sdl_subsystems.hpp"

#include <SDL.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace quelvo::player {
namespace {
std::mutex& sdl_init_mutex() {
  static std::mutex m;
  return m;
}
std::atomic<std::thread::id> holder{};

// The lock, with the thread that holds it noted for `release_sdl_lock_for_exit`.
class Held {
 public:
  Held() : lock_(sdl_init_mutex()) { holder.store(std::this_thread::get_id()); }
  ~Held() {
    if (lock_.owns_lock()) holder.store(std::thread::id{});
  }

 private:
  std::unique_lock<std::mutex> lock_;
};
}  // namespace

std::expected<void, std::string> init_sdl_subsystems(std::uint32_t flags) {
  Held lock;
  if (SDL_InitSubSystem(flags) != 0) return std::unexpected(std::string(SDL_GetError()));
  return {};
}

void quit_sdl_subsystems(std::uint32_t flags) noexcept {
  Held lock;
  SDL_QuitSubSystem(flags);
}

void release_sdl_lock_for_exit() noexcept {
  if (holder.load() != std::this_thread::get_id()) return;
  holder.store(std::thread::id{});
  sdl_init_mutex().unlock();  // the guard below never runs again: its thread never returns
}

}  // namespace quelvo::player
