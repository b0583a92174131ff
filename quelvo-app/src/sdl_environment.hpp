#pragma once
// What the program tells SDL through the environment and through its hints, all set at once
// on the main thread before any other thread starts: setenv races every getenv of the other
// threads (SDL's audio start reads several variables), and SDL's list of hints has no lock, so
// neither may change once the log, engine and audio threads run. Later SDL_SetHint calls with
// the same values (the window's, the audio output's) leave the list as it is.
#include "ui/shell/window.hpp"

namespace quelvo::app {

// The window's class and application name, the compositor left on, and no signal handlers of
// SDL's own (stop signals reach the window through the StopWatcher).
void prepare_sdl_environment(const ui::WindowOptions& options);

}  // namespace quelvo::app
