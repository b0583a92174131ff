#pragma once
// A look through an X display's window tree over the test's own Xlib connection. Called on the
// thread that owns `d`. Includes Xlib, whose macros (None, Bool) clash with other headers:
// include it last.
#include <string>

#include <X11/Xlib.h>

namespace quelvo::testing {

// The window whose name is exactly `name`, `top` itself or one below it; 0 when there is none.
Window find_window_named(Display* d, Window top, const std::string& name);

}  // namespace quelvo::testing
