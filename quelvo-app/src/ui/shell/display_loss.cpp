#include "ui/shell/display_loss.hpp"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace quelvo::ui {

namespace {

std::atomic<bool> lost{false};
std::atomic<Display*> watched{nullptr};
// Set on the GUI thread before any X error can come.
XIOErrorHandler previous_io = nullptr;
XErrorHandler previous_error = nullptr;
std::atomic<void (*)() noexcept> last_resort{nullptr};

// Another connection to the server of the window's: SDL opens them with the same name.
bool same_server(Display* a, Display* b) {
  const char* na = XDisplayString(a);
  const char* nb = XDisplayString(b);
  return na && nb && std::strcmp(na, nb) == 0;
}

// Xlib's own fatal-error handler exits the process itself; for the window's connection this one
// returns, so that Xlib goes on to the connection's exit handler below.
int on_io_error(Display* display) {
  Display* window = watched.load(std::memory_order_acquire);
  if (display == window) return 0;
  if (window && same_server(display, window)) {
    if (auto last = last_resort.load(std::memory_order_acquire)) {
      lost.store(true, std::memory_order_release);
      // Also when the window has met the loss too and is shutting down: Xlib would end the
      // process from here all the same, so this thread finishes the job.
      static std::atomic<bool> leaving{false};
      if (!leaving.exchange(true)) {
        last();
        ::_exit(1);
      }
      for (;;) ::pause();  // another thread is ending the process
    }
  }
  return previous_io ? previous_io(display) : 0;
}

// Once the connection has broken, the GL driver reports the requests it can no longer make
// (the buffer swap under way) as protocol errors, which Xlib's default handler would end the
// process for. Before that, and for every other connection, errors go where they went.
int on_x_error(Display* display, XErrorEvent* event) {
  if (display == watched.load(std::memory_order_acquire) && lost.load(std::memory_order_acquire)) return 0;
  return previous_error ? previous_error(display, event) : 0;
}

void on_connection_lost(Display*, void*) {
  // Returning, not exiting: the window loop sees the quit event and the flag, and the
  // shut-down runs as usual.
  if (lost.exchange(true)) return;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

}  // namespace

void watch_display_loss(SDL_Window* window) noexcept {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
  XSetIOErrorExitHandler(info.info.x11.display, on_connection_lost, nullptr);
  watched.store(info.info.x11.display, std::memory_order_release);
  if (const XIOErrorHandler before = XSetIOErrorHandler(on_io_error); before != on_io_error) previous_io = before;
  if (const XErrorHandler before = XSetErrorHandler(on_x_error); before != on_x_error) previous_error = before;
}

bool display_lost() noexcept { return lost.load(std::memory_order_acquire); }

void on_loss_elsewhere(void (*last)() noexcept) noexcept { last_resort.store(last, std::memory_order_release); }

void keep_x_error_handlers(const std::function<void()>& init) {
  const XIOErrorHandler io = XSetIOErrorHandler(nullptr);
  XSetIOErrorHandler(io);
  const XErrorHandler error = XSetErrorHandler(nullptr);
  XSetErrorHandler(error);
  init();
  XSetIOErrorHandler(io);
  XSetErrorHandler(error);
}

}  // namespace quelvo::ui
