#include "ui/window.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "player/sdl_subsystems.hpp"
#include "ui/palette.hpp"

namespace quelvo::ui {

void Frame::request_repaint_after(std::chrono::milliseconds delay) {
  if (!requested_ || delay < repaint_after_) repaint_after_ = delay;
  requested_ = true;
}

namespace {

using Clock = std::chrono::steady_clock;

// Frames drawn after an input event: ImGui settles hover and layout one frame late.
constexpr int FRAMES_AFTER_INPUT = 2;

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

std::expected<void, std::string> run_window(const WindowOptions& options, AppCreator creator_arg) {
  // The creator (and what it owns) must be gone before we return, whatever happens.
  std::optional<AppCreator> creator(std::move(creator_arg));
  Shell shell;

  SDL_SetHint(SDL_HINT_APP_NAME, options.app_name.c_str());
  // Keep the desktop's compositor running; we are not a game.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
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
                                  options.width, options.height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!shell.window) {
    std::string e = sdl_error();
    creator.reset();
    return std::unexpected(e);
  }
  SDL_SetWindowMinimumSize(shell.window, options.min_width, options.min_height);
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

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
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
    CreationContext ctx{waker, ImGui::GetStyle()};
    app = (*creator)(ctx);
    creator.reset();
  }

  int frames_due = 1;
  bool timed = false;  // a timed frame is due at `timed_at`
  Clock::time_point timed_at{};
  bool running = true;
  while (running) {
    // Sleep until something needs a frame.
    SDL_Event ev;
    bool have = false;
    if (frames_due > 0) {
      have = SDL_PollEvent(&ev) == 1;
    } else if (timed) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(timed_at - Clock::now()).count();
      have = SDL_WaitEventTimeout(&ev, static_cast<int>(std::max<long long>(left, 0))) == 1;
      if (!have && Clock::now() >= timed_at) frames_due = 1;
    } else {
      have = SDL_WaitEvent(&ev) == 1;
    }
    while (have) {
      if (ev.type == repaint_event) {
        waker->repaint_seen();
        frames_due = std::max(frames_due, 1);
      } else {
        ImGui_ImplSDL2_ProcessEvent(&ev);
        if (ev.type == SDL_QUIT) running = false;
        if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE &&
            ev.window.windowID == SDL_GetWindowID(shell.window))
          running = false;
        frames_due = FRAMES_AFTER_INPUT;
      }
      have = SDL_PollEvent(&ev) == 1;
    }
    if (!running) break;
    if (timed && Clock::now() >= timed_at) frames_due = std::max(frames_due, 1);
    if (frames_due <= 0) continue;
    --frames_due;
    timed = false;

    ImGui_ImplOpenGL3_NewFrame();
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
    SDL_GL_SwapWindow(shell.window);

    if (frame.repaint_requested()) {
      if (frame.repaint_after().count() <= 0) frames_due = std::max(frames_due, 1);
      else {
        timed = true;
        timed_at = Clock::now() + frame.repaint_after();
      }
    }
  }

  // The app goes first (it stops the engine), while the window still exists; then no thread
  // may push events any more.
  app.reset();
  waker->close();
  return {};
}

}  // namespace quelvo::ui
