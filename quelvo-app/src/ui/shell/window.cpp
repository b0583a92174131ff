#include "ui/shell/window.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "log/log.hpp"
#include "player/sdl_subsystems.hpp"
#include "ui/shell/display_loss.hpp"
#include "ui/shell/event_wait.hpp"
#include "ui/shell/frame_counter.hpp"
#include "ui/shell/frame_pacer.hpp"
#include "ui/text/glyph_atlas.hpp"
#include "ui/palette.hpp"

namespace quelvo::ui {

void Frame::request_repaint_after(std::chrono::milliseconds delay) {
  if (!requested_ || delay < repaint_after_) repaint_after_ = delay;
  requested_ = true;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* TARGET = "quelvo::ui";

// The least time between two frames drawn for the engine's repaint requests: the meter's.
constexpr std::chrono::milliseconds ENGINE_FRAME_SPACING{66};

std::string sdl_error() {
  const char* e = SDL_GetError();
  return e && *e ? std::string(e) : std::string("error desconocido de SDL");
}

// Everything the shell opens, closed in reverse order.
struct Shell {
  bool sdl = false;
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  bool imgui = false, imgui_sdl = false, imgui_gl = false;

  // After the X server has gone: every X call would fail, and the process ends soon.
  void abandon() {
    imgui_gl = imgui_sdl = imgui = sdl = false;
    gl = nullptr;
    window = nullptr;
  }

  ~Shell() {
    if (imgui_gl) ImGui_ImplOpenGL3_Shutdown();
    if (imgui_sdl) ImGui_ImplSDL2_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    if (sdl) player::quit_sdl_subsystems(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
};

void set_icon(SDL_Window* window, const IconImage& icon) {
  if (icon.rgba.empty()) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba.data()), icon.width,
                                                      icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return;
  SDL_SetWindowIcon(window, s);
  SDL_FreeSurface(s);
}

}  // namespace

std::expected<WindowEnd, std::string> run_window(const WindowOptions& options, AppCreator creator_arg) {
  // The creator (and what it owns) must be gone before we return, whatever happens.
  std::optional<AppCreator> creator(std::move(creator_arg));
  // The starting font atlas takes about as long to build as SDL takes to open the window, so
  // it is built meanwhile on the font thread; the GUI context is created only after it is
  // ready. The atlases outlive the context.
  GlyphAtlas glyphs;
  Shell shell;

  // SDL's hints and environment were set at start-up, before any other thread ran.
  if (auto up = player::init_sdl_subsystems(SDL_INIT_VIDEO | SDL_INIT_EVENTS); !up) {
    creator.reset();
    return std::unexpected(up.error().empty() ? std::string("error desconocido de SDL") : up.error());
  }
  shell.sdl = true;
  // Without a display SDL falls back to drivers that draw nowhere; a window nobody can see
  // is a window that could not be opened, unless the driver was asked for by name (tests).
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver && !std::getenv("SDL_VIDEODRIVER")) {
    const std::string_view d(driver);
    if (d == "offscreen" || d == "dummy" || d == "evdev") {
      creator.reset();
      return std::unexpected(std::string("no hay una pantalla disponible (ni X11 ni Wayland)"));
    }
  }

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

  shell.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  static_cast<int>(options.width * glyphs.scale()), static_cast<int>(options.height * glyphs.scale()),
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!shell.window) {
    std::string e = sdl_error();
    creator.reset();
    return std::unexpected(e);
  }
  watch_display_loss(shell.window);
  SDL_SetWindowMinimumSize(shell.window, static_cast<int>(options.min_width * glyphs.scale()), static_cast<int>(options.min_height * glyphs.scale()));
  set_icon(shell.window, options.icon);

  shell.gl = SDL_GL_CreateContext(shell.window);
  if (!shell.gl) {
    std::string e = sdl_error();
    creator.reset();
    return std::unexpected(e);
  }
  SDL_GL_MakeCurrent(shell.window, shell.gl);
  SDL_GL_SetSwapInterval(1);

  const Uint32 repaint_event = SDL_RegisterEvents(1);
  if (repaint_event == static_cast<Uint32>(-1)) {
    creator.reset();
    return std::unexpected(std::string("no quedan eventos de usuario en SDL"));
  }
  auto waker = std::make_shared<GuiWaker>(repaint_event);
  // A larger atlas is drawn with at the next frame; the waker is closed before SDL goes.
  glyphs.on_ready([waker] { waker->request_repaint(); });
  struct CloseWaker {
    GuiWaker& w;
    ~CloseWaker() { w.close(); }
  } close_waker{*waker};

  ImFontAtlas& first_atlas = glyphs.first();
  IMGUI_CHECKVERSION();
  ImGui::CreateContext(&first_atlas);
  shell.imgui = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the window keeps no state between runs
  io.LogFilename = nullptr;
  io.ConfigInputTextCursorBlink = false;  // a blinking cursor would need frames while idle
  shell.imgui_sdl = ImGui_ImplSDL2_InitForOpenGL(shell.window, shell.gl);
  shell.imgui_gl = ImGui_ImplOpenGL3_Init("#version 150");
  if (!shell.imgui_sdl || !shell.imgui_gl) {
    creator.reset();
    return std::unexpected(std::string("no se pudo preparar Dear ImGui sobre OpenGL"));
  }

  std::unique_ptr<WindowApp> app;
  {
    CreationContext ctx{waker, ImGui::GetStyle(), glyphs.current_fonts()};
    app = (*creator)(ctx);
    creator.reset();
  }

  // Engine updates are drawn at most once per meter period: a chat flood then costs what the
  // moving meter costs, and each change still shows within that period.
  FramePacer pacer(ENGINE_FRAME_SPACING);
  EventWaiter waiter(EventSource::sdl());
  FrameCounter counter;
  bool atlas_released = false;
  bool running = true;
  // A window that cannot be seen (minimised, hidden) draws nothing and sleeps until an event;
  // requests meanwhile wait for it to show again, and the window event that shows it is input,
  // so the first frame then draws the state of that moment at once.
  const Uint32 window_id = SDL_GetWindowID(shell.window);
  bool visible = (SDL_GetWindowFlags(shell.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
  while (running) {
    // Sleep until something needs a frame.
    SDL_Event ev;
    bool have = !visible                  ? waiter.wait(ev, std::nullopt)
                : pacer.due(Clock::now()) ? waiter.poll(ev)
                                          : waiter.wait(ev, pacer.next_deadline());
    while (have) {
      if (ev.type == repaint_event) {
        // The waker stays marked until the frame starts, so that further requests meanwhile
        // fold into this one without another event.
        pacer.engine_repaint(Clock::now());
      } else {
        ImGui_ImplSDL2_ProcessEvent(&ev);
        if (ev.type == SDL_QUIT) running = false;
        if (ev.type == SDL_WINDOWEVENT && ev.window.windowID == window_id) {
          switch (ev.window.event) {
            case SDL_WINDOWEVENT_CLOSE: running = false; break;
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN: visible = false; break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED: visible = true; break;
            default: break;
          }
        }
        pacer.input();
      }
      have = waiter.poll(ev);
    }
    if (!running || display_lost()) break;
    if (!visible) continue;
    const auto start = Clock::now();
    if (!pacer.due(start)) continue;
    pacer.frame_started(start);
    // Before the frame copies the engine's state: a change after the copy wakes us again.
    waker->repaint_seen();

    if (atlas_released && glyphs.has_newer()) {
      // Between two frames: the larger atlas's texture replaces the old one.
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      const auto old = glyphs.take_newer(ImGui::GetIO());
      ImGui_ImplOpenGL3_CreateFontsTexture();
      ImGui::GetIO().Fonts->ClearTexData();
      const ImFont* body = glyphs.current_fonts().body;
      log::debug("quelvo::ui", "fuentes ampliadas", {log::shown("glyphs", static_cast<std::int64_t>(body ? body->Glyphs.Size : 0))});
    }
    ImGui_ImplOpenGL3_NewFrame();
    if (!atlas_released) {
      // The backend has uploaded the font atlas by now; the CPU copies of its pixels are
      // not needed again.
      ImGui::GetIO().Fonts->ClearTexData();
      atlas_released = true;
    }
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    Frame frame;
    app->ui(frame);
    ImGui::Render();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(shell.window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(palette::BG.r / 255.0f, palette::BG.g / 255.0f, palette::BG.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (display_lost()) break;  // met during the frame (the pointer's position, the clipboard)
    SDL_GL_SwapWindow(shell.window);
    counter.frame_and_log(start);

    if (frame.repaint_requested()) pacer.app_request(frame.repaint_after(), start, Clock::now());
  }

  const bool lost = display_lost();
  if (lost) log::warn(TARGET, "se perdió la conexión con la pantalla");
  // The app goes first (it stops the engine), while the window still exists; then no thread
  // may push events any more.
  app.reset();
  waker->close();
  if (!lost) return WindowEnd::Closed;
  shell.abandon();
  return WindowEnd::DisplayLost;
}

}  // namespace quelvo::ui
