#pragma once
// Notices the X server going away, so that the program still shuts down as after its close
// button (engine stopped, cache emptied, closing log) instead of being ended by Xlib.
//
// Why globals: Xlib reports a broken connection through C callbacks that carry no owner.
// It calls the process's fatal-error handler and then the connection's exit handler (by
// default exit(), called from inside whatever X call met the break, on whatever thread).
// The exit handler is taken from the connection before the fatal-error handler runs, so it
// has to be set when the connection opens: this file wraps XOpenDisplay, so that every
// connection of the process (SDL's two, the one GTK opens for a dialog) gets an exit handler
// that returns, from its first instant. The handlers only mark the loss and write the
// window's wake-up descriptor; they call neither SDL nor X. Once both have returned, every
// further call on that connection returns at once, so the window loop sees the mark, draws
// nothing more and leaves the X objects as they are, and the normal shut-down runs. After the
// loss the protocol errors that the GL driver makes up for the dead connection are dropped.
//
// Threads: `wake_on_display_loss` belongs to the window (the owner of the descriptor) on the
// GUI thread; `display_lost` may be read anywhere; the handlers run on the thread that met
// the break.
#include <functional>

namespace quelvo::ui {

// The descriptor the handlers write to when a connection breaks (-1: none, the default).
// The window sets its waker's while it runs and takes it back before the waker goes.
void wake_on_display_loss(int fd) noexcept;
// Whether an X connection of the process has broken.
bool display_lost() noexcept;

// Some spans cannot survive a connection that broke under them: SDL and the GL driver while the
// window opens (its video start, the window, its GL context, the first frame) and GTK while a
// dialog is open go on with failed replies and crash. A loss in such a span ends the process
// through `last`, which runs on the thread that met it and does not return. Set once by the
// window's owner, before the window opens.
void on_loss_in_fragile_span(void (*last)() noexcept) noexcept;
// Begins or ends such a span (GUI thread); returns whether one was already under way.
bool set_fragile_span(bool fragile) noexcept;

// Runs `init` and puts Xlib's process-wide error handlers back as they were: a toolkit that
// opens a connection of its own (GTK for the file chooser) installs handlers that end the
// process before these get their turn.
void keep_x_error_handlers(const std::function<void()>& init);

}  // namespace quelvo::ui
