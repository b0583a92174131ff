#include "ui/shell/window.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>

#include "log/log.hpp"
#include "player/sdl_subsystems.hpp"
#include "ui/palette.hpp"
#include "ui/shell/display_loss.hpp"
#include "ui/shell/event_wait.hpp"
#include "ui/shell/frame_counter.hpp"
#include "ui/shell/frame_pacer.hpp"
#include "ui/text/glyph_atlas.hpp"

namespace quelvo::ui {

void Frame::request_repaint_after(std::chrono::milliseconds delay) {
  if (!requested_ || delay < repaint_after_) repaint_after_ = delay;
  requested_ = true;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* TARGET = "quelvo::ui";

// The least time between two frames drawn for the engine's repaint requests: the meter's, so
// a chat flood costs what the moving meter costs and each change still shows within it.
constexpr std::chrono::milliseconds ENGINE_FRAME_SPACING{66};

std::string sdl_error() {
  const char* e = SDL_GetError();
  return e && *e ? std::string(e) : std::string("error desconocido de SDL");
}

// Everything the shell opens, in the order it opens it; the destructor closes it in reverse.
struct Shell {
  std::optional<GlyphAtlas> glyphs;  // its font thread starts first: see open_gui
  bool sdl = false;
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  bool imgui = false, imgui_sdl = false, imgui_gl = false;
  bool display_lost = false;  // the X objects are dead: they are left as they are
  bool asked_to_close = false;  // a quit came while the fonts were awaited

  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell();
};

Shell::~Shell() {
  if (!display_lost) {
    if (imgui_gl) ImGui_ImplOpenGL3_Shutdown();  // still needs the atlas (its texture)
    if (imgui_sdl) ImGui_ImplSDL2_Shutdown();
  }
  // A font build may be under way, and ImGui's allocator counts in the current GUI context:
  // the font thread is joined (and its atlases freed) before the context goes.
  if (imgui) ImGui::GetIO().Fonts = nullptr;
  glyphs.reset();
  // With the display gone the backends cannot be shut down (their X objects are dead), and
  // ImGui will not end a context whose backends are still on: it stays until the process ends.
  if (display_lost) return;
  if (imgui) ImGui::DestroyContext();
  if (gl) SDL_GL_DeleteContext(gl);
  if (window) SDL_DestroyWindow(window);
  if (sdl) player::quit_sdl_subsystems(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

using Opened = std::expected<void, std::string>;

Opened start_video(Shell& shell) {
  // SDL's hints and environment were set at start-up, before any other thread ran.
  if (auto up = player::init_sdl_subsystems(SDL_INIT_VIDEO | SDL_INIT_EVENTS); !up) {
    if (display_went_away()) return std::unexpected(std::string(DISPLAY_LOST));
    return std::unexpected(up.error().empty() ? std::string("error desconocido de SDL") : up.error());
  }
  shell.sdl = true;
  // Without a display SDL falls back to drivers that draw nowhere; a window nobody can see
  // is a window that could not be opened, unless the driver was asked for by name (tests).
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver && !std::getenv("SDL_VIDEODRIVER")) {
    const std::string_view d(driver);
    if (d == "offscreen" || d == "dummy" || d == "evdev") {
      // The server this run had reached went away just before SDL's turn: that is a loss.
      if (display_went_away()) return std::unexpected(std::string(DISPLAY_LOST));
      return std::unexpected(std::string("no hay una pantalla disponible (ni X11 ni Wayland)"));
    }
  }
  return {};
}

void set_icon(SDL_Window* window, const IconImage& icon) {
  if (icon.rgba.empty()) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba.data()), icon.width,
                                                      icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return;
  SDL_SetWindowIcon(window, s);
  SDL_FreeSurface(s);
}

// The window's sizes are in points; the desktop's scale makes them pixels.
int scaled_size(int points, float scale) { return static_cast<int>(static_cast<float>(points) * scale); }

Opened open_window(Shell& shell, const WindowOptions& options) {
  const float scale = shell.glyphs->scale();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

  shell.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  scaled_size(options.width, scale), scaled_size(options.height, scale),
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!shell.window) return std::unexpected(sdl_error());
  SDL_SetWindowMinimumSize(shell.window, scaled_size(options.min_width, scale), scaled_size(options.min_height, scale));
  set_icon(shell.window, options.icon);

  shell.gl = SDL_GL_CreateContext(shell.window);
  if (!shell.gl) return std::unexpected(sdl_error());
  SDL_GL_MakeCurrent(shell.window, shell.gl);
  SDL_GL_SetSwapInterval(1);
  return {};
}

// The GUI context over the starting atlas, which the font thread has built meanwhile (it
// takes about as long as SDL takes to open the window, unless a font lookup hangs: a quit
// ends the wait).
Opened open_gui(Shell& shell, std::stop_token quit) {
  ImFontAtlas* first_atlas = shell.glyphs->first(quit);
  if (!first_atlas) {
    shell.asked_to_close = true;
    return std::unexpected(std::string("la ventana se cerró mientras se abría"));
  }
  IMGUI_CHECKVERSION();
  ImGui::CreateContext(first_atlas);
  shell.imgui = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the window keeps no state between runs
  io.LogFilename = nullptr;
  io.ConfigInputTextCursorBlink = false;  // a blinking cursor would need frames while idle
  shell.imgui_sdl = ImGui_ImplSDL2_InitForOpenGL(shell.window, shell.gl);
  shell.imgui_gl = ImGui_ImplOpenGL3_Init("#version 150");
  if (!shell.imgui_sdl || !shell.imgui_gl) return std::unexpected(std::string("no se pudo preparar Dear ImGui sobre OpenGL"));
  return {};
}

// The whole drawable in the background colour.
void clear_to_background(SDL_Window* window) {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(palette::BG.r / 255.0f, palette::BG.g / 255.0f, palette::BG.b / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// SDL, the window, its GL context, the GUI context and the GL driver's first present: the span
// in which they cannot go on after the display goes under them. The app's frames come after.
Opened open_shell(Shell& shell, const WindowOptions& options, std::stop_token quit) {
  const FragileSpan opening;
  if (display_lost()) return std::unexpected(std::string(DISPLAY_LOST));
  if (auto up = start_video(shell); !up) return up;
  if (auto up = open_window(shell, options); !up) return up;
  if (auto up = open_gui(shell, quit); !up) return up;
  clear_to_background(shell.window);
  SDL_GL_SwapWindow(shell.window);
  return {};
}

// On X11 the loop waits on the X connection and the waker's descriptor itself, so that no
// other thread's request makes SDL write to the X server; elsewhere in SDL's own wait.
EventSource wake_source(SDL_Window* window, GuiWaker& waker) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (waker.fd() >= 0 && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display) {
    waker.wake_by_fd_only();
    return EventSource::sdl_beside(ConnectionNumber(info.info.x11.display), waker.fd());
  }
  return EventSource::sdl();
}

// What the frame loop keeps between iterations.
struct Loop {
  Loop(Shell& s, WindowApp& a, GuiWaker& w, EventSource source)
      : shell(s), app(a), waker(w), waiter(std::move(source)) {}
  Shell& shell;
  WindowApp& app;
  GuiWaker& waker;
  EventWaiter waiter;
  FramePacer pacer{ENGINE_FRAME_SPACING};
  FrameCounter counter;
  Uint32 window_id = 0;
  bool visible = true;
  bool running = true;
  bool atlas_released = false;
};

bool hidden(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

void handle_event(Loop& loop, SDL_Event& ev) {
  if (ev.type == loop.waker.event_type()) {
    // The waker stays marked until the frame starts, so that further requests meanwhile fold
    // into this one without another event.
    loop.pacer.engine_repaint(Clock::now());
    return;
  }
  ImGui_ImplSDL2_ProcessEvent(&ev);
  if (ev.type == SDL_QUIT) loop.running = false;
  if (ev.type == SDL_WINDOWEVENT && ev.window.windowID == loop.window_id) {
    switch (ev.window.event) {
      case SDL_WINDOWEVENT_CLOSE: loop.running = false; break;
      case SDL_WINDOWEVENT_MINIMIZED:
      case SDL_WINDOWEVENT_HIDDEN: loop.visible = false; break;
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED: loop.visible = true; break;
      default: break;
    }
  }
  loop.pacer.input();
}

// Sleeps until something needs a frame (or, hidden, the app's deadline), then takes every
// event and request that came.
void wait_and_take_events(Loop& loop) {
  // A request whose wake-up a dialog took (it ran inside the last frame) is still marked.
  if (loop.waker.repaint_pending()) loop.pacer.engine_repaint(Clock::now());
  std::optional<Clock::time_point> deadline;
  bool poll_only = loop.waker.quit_requested();
  if (!loop.visible) deadline = loop.app.hidden_deadline();
  else if (loop.pacer.due(Clock::now())) poll_only = true;
  else deadline = loop.pacer.next_deadline();

  SDL_Event ev;
  bool have = poll_only ? loop.waiter.poll(ev) : loop.waiter.wait(ev, deadline);
  while (have) {
    handle_event(loop, ev);
    have = loop.waiter.poll(ev);
  }
  loop.waker.drain();
  if (loop.waker.quit_requested()) loop.running = false;
  if (loop.waker.repaint_pending()) loop.pacer.engine_repaint(Clock::now());
  if (!loop.visible && deadline && Clock::now() >= *deadline) loop.app.while_hidden();
}

// Between two frames: the larger atlas's texture replaces the old one.
void take_larger_atlas(GlyphAtlas& glyphs) {
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  const auto old = glyphs.take_newer(ImGui::GetIO());
  ImGui_ImplOpenGL3_CreateFontsTexture();
  ImGui::GetIO().Fonts->ClearTexData();
  const ImFont* body = glyphs.current_fonts().body;
  log::debug(TARGET, "fuentes ampliadas", {log::shown("glyphs", static_cast<std::int64_t>(body ? body->Glyphs.Size : 0))});
}

void draw_frame(Loop& loop) {
  const auto start = Clock::now();
  loop.pacer.frame_started(start);
  // Before the frame copies the engine's state: a change after the copy wakes us again.
  loop.waker.repaint_seen();

  GlyphAtlas& glyphs = *loop.shell.glyphs;
  if (loop.atlas_released && glyphs.has_newer()) take_larger_atlas(glyphs);
  ImGui_ImplOpenGL3_NewFrame();
  if (!loop.atlas_released) {
    // The backend has uploaded the atlas by now; its CPU pixels are not needed again.
    ImGui::GetIO().Fonts->ClearTexData();
    loop.atlas_released = true;
  }
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  // ImGui's input queue hands a quick press and its release (or several presses that came
  // during a slow frame) to successive frames: what it kept for the next one is drawn at once.
  const bool input_left = !ImGui::GetCurrentContext()->InputEventsQueue.empty();
  Frame frame;
  loop.app.ui(frame);
  ImGui::Render();
  clear_to_background(loop.shell.window);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  if (display_lost()) return;  // met during the frame (the pointer's position, the clipboard)
  SDL_GL_SwapWindow(loop.shell.window);
  loop.counter.frame_and_log(start);
  if (input_left) loop.pacer.input();
  if (frame.repaint_requested()) loop.pacer.app_request(frame.repaint_after(), start, Clock::now());
}

// Whether the display went away: the X objects are then left as they are, and the loss told.
bool left_by_display(Shell& shell) {
  shell.display_lost = display_lost();
  if (shell.display_lost) log_display_lost();
  return shell.display_lost;
}

void run_frames(Loop& loop) {
  while (loop.running && !display_lost()) {
    wait_and_take_events(loop);
    if (!loop.running || display_lost() || !loop.visible || !loop.pacer.due(Clock::now())) continue;
    draw_frame(loop);
  }
}

}  // namespace

std::expected<WindowEnd, std::string> run_window(const WindowOptions& options, AppCreator creator_arg,
                                                 std::stop_token quit) {
  // The creator (and what it owns: the engine) is dropped before we return, whatever happens.
  std::optional<AppCreator> creator(std::move(creator_arg));
  Shell shell;
  shell.glyphs.emplace();
  auto opened = open_shell(shell, options, quit);
  Uint32 repaint_event = 0;
  if (opened) {
    repaint_event = SDL_RegisterEvents(1);
    if (repaint_event == static_cast<Uint32>(-1))
      opened = std::unexpected(std::string("no quedan eventos de usuario en SDL"));
  }
  if (!opened || display_lost()) {
    creator.reset();
    if (left_by_display(shell)) return WindowEnd::DisplayLost;
    if (shell.asked_to_close) return WindowEnd::Closed;
    return std::unexpected(opened.error());
  }

  auto waker = std::make_shared<GuiWaker>(repaint_event);
  wake_on_display_loss(waker->fd());
  shell.glyphs->on_ready([waker] { waker->request_repaint(); });  // drawn at the next frame
  std::unique_ptr<WindowApp> app;
  {
    CreationContext ctx{waker, ImGui::GetStyle(), shell.glyphs->current_fonts()};
    app = (*creator)(ctx);
    creator.reset();
  }

  Loop loop(shell, *app, *waker, wake_source(shell.window, *waker));
  loop.window_id = SDL_GetWindowID(shell.window);
  loop.visible = !hidden(shell.window);
  run_frames(loop);

  const bool lost = left_by_display(shell);
  // The app goes first (it stops the engine), while the window still exists; then no thread
  // may wake the loop any more.
  app.reset();
  waker->close();
  wake_on_display_loss(-1);
  return lost ? WindowEnd::DisplayLost : WindowEnd::Closed;
}

}  // namespace quelvo::ui
