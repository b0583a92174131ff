#pragma once
// The start-up error shown to a streamer who started the program from a desktop menu, where
// nobody reads standard error. Main thread only, once, as the program ends.
#include <string>

namespace quelvo::app {

// Shows `text` in an error message box (GTK) and waits until it is closed, when a display is
// available (WAYLAND_DISPLAY set, or DISPLAY set and its server reached) and not lost; does
// nothing otherwise. A stop signal closes the box (and so ends the program) while it is open.
void show_error_box(const std::string& text);

}  // namespace quelvo::app
