#include "sdl_environment.hpp"

#include <cstdlib>

#include <SDL.h>

namespace quelvo::app {

void prepare_sdl_environment(const ui::WindowOptions& options) {
  // Set only when the user has not set them already.
  ::setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 0);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 0);
  SDL_SetHint(SDL_HINT_APP_NAME, options.app_name.c_str());
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, options.app_name.c_str());
  // Keep the desktop's compositor running; we are not a game.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

}  // namespace quelvo::app
