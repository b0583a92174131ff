#pragma once
// Notices the X server going away under the window, so that the program still shuts down as
// after its close button (engine stopped, cache emptied, closing log) instead of being ended by
// Xlib, which calls exit() from inside whatever X call met the broken connection.
//
// Xlib calls the process's fatal-error handler (its default one prints a line and exits), and,
// if that returns, the connection's exit handler (Xlib 1.8 and later; by default exit()). After
// both have returned, every further call on the connection returns at once without touching
// the socket. `watch_display_loss` installs both for the connection of SDL's window: the first
// returns for that connection (and hands every other one to the handler it replaced), the second
// marks the loss and pushes SDL's quit event, which ends the loop's wait. A protocol-error handler
// drops the errors that the GL driver makes up for that connection once it has broken. The
// window then draws nothing more and leaves the X objects as they are (the process ends soon).
//
// Threads: `watch_display_loss` and `display_lost` belong to the GUI thread; the handler runs on
// whichever thread met the error (the GUI thread: only it talks to the X server). A window on
// any other video driver (Wayland) is not watched.
#include <functional>

struct SDL_Window;

namespace quelvo::ui {

// Watches the X connection of `window`; does nothing for other drivers.
void watch_display_loss(SDL_Window* window) noexcept;
// Whether the watched connection has broken.
bool display_lost() noexcept;

// SDL keeps a second connection to the same server, on which other threads wake the window; when
// that one meets the loss first, Xlib ends the process from that thread whatever its handler
// does, and the window never sees it. `last` then runs on that thread (it must not wait on the
// GUI thread, which may be held by SDL meanwhile), and the process ends with status 1. Set once,
// on the GUI thread, before the window opens.
void on_loss_elsewhere(void (*last)() noexcept) noexcept;

// Runs `init` and puts Xlib's process-wide error handlers back as they were: a toolkit that opens
// a connection of its own (GTK for the file chooser) installs handlers that end the process
// before the window's own get their turn.
void keep_x_error_handlers(const std::function<void()>& init);

}  // namespace quelvo::ui
