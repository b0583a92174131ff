#pragma once
// The X server going away, noticed in one place, so that the program still ends as after its
// close button (engine stopped, cache emptied, closing line, the error told, status 1) and is
// never ended by Xlib, SDL or the GL driver.
//
// Xlib reports a broken connection through process-wide C callbacks, and a connection's exit
// handler (by default exit()) is taken from it before they run. This file wraps XOpenDisplay,
// so that every connection of the process (SDL's, GTK's, the desktop scale's) gets an exit
// handler that returns, and XCloseDisplay, so that the connections open at any moment are
// known (a closed one is never asked about again, whatever reuses its descriptor).
//
// What happens when the server goes:
// - Outside a fragile span (the window's loop, idle or drawing) the handlers mark the loss and
//   wake the window (`wake_on_display_loss`). Every further call on the dead connection
//   returns at once; the loop sees `display_lost`, draws nothing more, and the normal
//   shut-down runs on the GUI thread.
// - Inside a fragile span (`FragileSpan`: SDL and the GL driver while the window opens, GTK
//   while a dialog is open) and while a connection opens, the thread cannot go on after a
//   break: SDL waits for replies that never come, the GL driver faults on them, Xlib's own
//   exit handler would still run. That thread only marks the loss, wakes the `LossEnding`'s
//   thread and waits; the fault handler (while a span is open) does the same when the GL driver
//   faults and an open connection's server has gone. The `LossEnding`'s thread, a normal
//   thread, saves what the window has pending and runs the session's ending, which ends the
//   process. Past `LAST_RESORT_BOUND` the waiting thread tells the loss on standard error and
//   _exits with status 1 itself; with no ending armed (the error box as the program ends) it
//   does so at once.
//
// Threads: `FragileSpan` and `display_went_away` belong to the GUI thread (one thread's spans
// at a time); `wake_on_display_loss` to the window that owns the descriptor; `display_lost`
// may be read anywhere; `LossEnding` is owned by the start-up on the main thread; the handlers
// run on the thread that met the break.
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

namespace quelvo::ui {

// What the program tells (log, standard error) when the display went away.
inline constexpr std::string_view DISPLAY_LOST = "se perdió la conexión con la pantalla";

// How long a thread that met the loss where it cannot go on waits for the ending.
inline constexpr std::chrono::seconds LAST_RESORT_BOUND{15};
// How long a span's thread may take, after a loss another thread met, to reach the loss itself
// (and wait) or to leave its span, before the ending runs without it.
inline constexpr std::chrono::seconds SPAN_LEAVE_BOUND{5};

// Whether an X connection of the process has broken, or `display_went_away` found it gone.
bool display_lost() noexcept;
// Whether an X connection of this run could not be opened: the display named is not there.
bool display_unreachable() noexcept;
// Logs the loss (WARN on quelvo::ui), once per run: the window as it closes, or the ending.
void log_display_lost();

// The descriptor the handlers write to when the display goes (-1: none, the default). The
// window sets its waker's while it runs and takes it back before the waker goes.
void wake_on_display_loss(int fd) noexcept;

// For SDL that found no display to draw on: whether this run had reached its X server and none
// answers now. Then the display went away, and the loss is marked. GUI thread.
bool display_went_away();

// A stretch of the GUI thread that a broken X connection must not return into. Nested spans on
// the same thread are one span. When the `LossEnding` has taken over, beginning or ending a span
// waits for the end instead of returning.
class FragileSpan {
 public:
  FragileSpan() noexcept;
  ~FragileSpan();
  FragileSpan(const FragileSpan&) = delete;
  FragileSpan& operator=(const FragileSpan&) = delete;

 private:
  bool outer_ = false;
};

// The program's end for a display lost where a thread cannot go on. Owns the thread (and the
// descriptor the handlers wake it through) that runs, once, first what `save_on_display_loss`
// holds and then `ending`, which ends the process; should it return, the process _exits with
// status 1. Before `ending` runs, the SDL start-up lock a stuck thread holds is given up, so
// that the engine's audio thread can still start and stop. Armed while it exists.
class LossEnding {
 public:
  explicit LossEnding(std::function<void()> ending);
  ~LossEnding();  // disarms, then stops and joins its thread
  LossEnding(const LossEnding&) = delete;
  LossEnding& operator=(const LossEnding&) = delete;

 private:
  void run();
  [[noreturn]] void end(std::thread::id stuck);

  std::function<void()> ending_;
  int fd_ = -1;
  std::thread thread_;
};

// What the ending saves before anything else: the window's pending settings. Set by the
// window's app when it is made and cleared (empty) before it goes, on the GUI thread; while a
// span is open the GUI thread does not touch what it saves.
void save_on_display_loss(std::function<void()> save);

// Runs `init` and puts Xlib's process-wide error handlers back as they were: a toolkit that
// opens a connection of its own (GTK for the file chooser) installs handlers that end the
// process before these get their turn.
void keep_x_error_handlers(const std::function<void()>& init);

}  // namespace quelvo::ui
