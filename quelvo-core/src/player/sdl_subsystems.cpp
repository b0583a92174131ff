#include "player/sdl_subsystems.hpp"

#include <SDL.h>

#include <mutex>

namespace quelvo::player {
namespace {
std::mutex& sdl_init_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

std::expected<void, std::string> init_sdl_subsystems(std::uint32_t flags) {
  std::lock_guard lock(sdl_init_mutex());
  if (SDL_InitSubSystem(flags) != 0) return std::unexpected(std::string(SDL_GetError()));
  return {};
}

void quit_sdl_subsystems(std::uint32_t flags) noexcept {
  std::lock_guard lock(sdl_init_mutex());
  SDL_QuitSubSystem(flags);
}

}  // namespace quelvo::player
