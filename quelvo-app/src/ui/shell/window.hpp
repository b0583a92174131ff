#pragma once
// ui/shell: the SDL/GL window, its event wait and waker, frame pacing and counting, and the
// lost-display path.
//
// The GUI shell: an SDL2 window with an OpenGL 3 context and Dear ImGui on it. `run_window`
// runs on the main thread and owns SDL's video subsystem, the GL context, the ImGui context
// and the font atlas for as long as it runs. It sleeps until input, a repaint request
// (GuiWaker) or the timed repaint an app asked for, so an idle window uses no CPU. Input is
// drawn at once; repaint requests at most one frame per 66 ms (FramePacer). A window that
// cannot be seen (minimised or hidden) draws nothing and wakes only for input and for the
// app's own deadline (`hidden_deadline`); showing it again draws the current state at once.
// A quit request (stop signals) closes the window like its close button; so does the X server
// going away, after which nothing more is drawn and the X objects are left as they are.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "error.hpp"
#include "ui/text/fonts.hpp"
#include "ui/shell/gui_waker.hpp"
#include "ui/icon.hpp"

struct ImGuiStyle;

namespace quelvo::ui {

struct WindowOptions {
  std::string app_name;  // given to the shell (SDL_APP_NAME)
  std::string title;
  std::string app_id;    // X11 WM_CLASS and Wayland app id
  int width = 900, height = 620;
  int min_width = 780, min_height = 540;
  IconImage icon;
};

// What a frame function may ask of the shell.
class Frame {
 public:
  // Draw another frame `delay` from now (the earliest of the requests of a frame holds).
  void request_repaint_after(std::chrono::milliseconds delay);
  std::chrono::milliseconds repaint_after() const noexcept { return repaint_after_; }
  bool repaint_requested() const noexcept { return requested_; }

 private:
  bool requested_ = false;
  std::chrono::milliseconds repaint_after_{0};
};

// The application object the shell drives: one call per frame on the GUI thread.
class WindowApp {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~WindowApp() = default;
  virtual void ui(Frame& frame) = 0;
  // Work that falls due while no frame is drawn (the window hidden or minimised): the shell
  // wakes at this instant and calls `while_hidden`. None by default.
  virtual std::optional<Clock::time_point> hidden_deadline() const { return std::nullopt; }
  virtual void while_hidden() {}
};

// Handed to the creator once the window and the GUI context exist.
struct CreationContext {
  std::shared_ptr<GuiWaker> waker;  // wakes this window from any thread
  ImGuiStyle& style;                // the GUI context's style, for writing
  const Fonts& fonts;               // the program's fonts, already in the context's atlas
};

using AppCreator = std::move_only_function<std::unique_ptr<WindowApp>(CreationContext&)>;

// How a window that opened came to its end.
enum class WindowEnd {
  Closed,       // its close button or a quit request
  DisplayLost,  // the X server went away under it
};

// Opens the window, calls `creator` once, runs frames until the window closes, then drops the
// app (and the creator) before it closes the window. The creator is dropped before this
// returns in every case, also when the window cannot be opened. The error is the shell's text;
// a display lost while the window opens ends it as DisplayLost, and `quit` stopped while it
// opens (a close signal before there is a window to close) as Closed.
std::expected<WindowEnd, std::string> run_window(const WindowOptions& options, AppCreator creator,
                                                 std::stop_token quit = {});

}  // namespace quelvo::ui
