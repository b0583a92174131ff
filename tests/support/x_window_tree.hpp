#pragma once
// A look through an X display's window tree over the test's own Xlib connection, and a window
// asked to close. Called on the
// thread that owns `d`. Includes Xlib, whose macros (None, Bool) clash with other headers:
// include it last.
#include <string>

#include <X11/Xlib.h>

namespace quelvo::testing {

// The window whose name is exactly `name`, `top` itself or one below it; 0 when there is none.
Window find_window_named(Display* d, Window top, const std::string& name);

// Asks `w` to close, as a window manager's close button does.
void ask_to_close(Display* d, Window w);

}  // namespace quelvo::testing
