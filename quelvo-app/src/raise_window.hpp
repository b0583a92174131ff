#pragma once
// Bringing another process's window to the front on the X display (DISPLAY): for a second
// start of Quelvo, which shows the first one's window instead of opening its own. Main thread
// of that second start, before SDL or GTK use X; it opens and closes its own connection.
#include <sys/types.h>

namespace quelvo::app {

// Maps, raises and asks the window manager to activate each top-level window that `pid`
// owns (_NET_WM_PID) and titled "Quelvo". False when there is no display or no such window.
bool raise_window_of(pid_t pid);

}  // namespace quelvo::app
