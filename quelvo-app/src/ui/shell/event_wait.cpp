#include "ui/shell/event_wait.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <SDL.h>

#include "log/log.hpp"

namespace quelvo::ui {

namespace {

constexpr const char* TARGET = "quelvo::ui";

// SDL counts its timeout in whole milliseconds of its own clock: a wait that ends this close
// to the deadline has timed out, not failed.
constexpr std::chrono::milliseconds TIMEOUT_SLACK{2};

}  // namespace

EventSource EventSource::sdl() {
  EventSource s;
  s.poll = [](SDL_Event* ev) { return SDL_PollEvent(ev); };
  s.wait = [](SDL_Event* ev, int timeout_ms) {
    return timeout_ms < 0 ? SDL_WaitEvent(ev) : SDL_WaitEventTimeout(ev, timeout_ms);
  };
  s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  s.now = [] { return Clock::now(); };
  s.error = [] {
    const char* e = SDL_GetError();
    return e && *e ? std::string(e) : std::string("error desconocido de SDL");
  };
  return s;
}

EventSource EventSource::sdl_beside(int x_fd, int wake_fd) {
  EventSource s = sdl();
  s.wait = [x_fd, wake_fd](SDL_Event* ev, int timeout_ms) {
    // Polling pumps: Xlib's queue is empty when SDL's is, so the socket tells of the next event.
    if (SDL_PollEvent(ev) == 1) return 1;
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0 && errno != EINTR) {
      SDL_SetError("poll: %s", std::strerror(errno));
      return 0;
    }
    if (SDL_PollEvent(ev) == 1) return 1;
    return ready > 0 || ready < 0 ? 2 : 0;
  };
  return s;
}

bool EventWaiter::wait(SDL_Event& ev, std::optional<EventSource::Clock::time_point> deadline) {
  int timeout_ms = -1;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - src_.now()).count();
    if (left <= 0) return poll(ev);
    timeout_ms = static_cast<int>(std::min<long long>(left, 1'000'000));
  }
  const int got = src_.wait(&ev, timeout_ms);
  if (got == 1) return true;
  if (got == 2) return false;  // woken: the caller looks at what woke it
  if (deadline && src_.now() + TIMEOUT_SLACK >= *deadline) return false;  // timed out
  return failed(ev, deadline);
}

bool EventWaiter::failed(SDL_Event& ev, std::optional<EventSource::Clock::time_point> deadline) {
  ++failures_;
  if (!logged_) {
    logged_ = true;
    log::warn(TARGET, "falló la espera de eventos de la ventana; se reintenta tras una pausa",
              {log::shown("err", src_.error())});
  }
  auto pause = EVENT_WAIT_RETRY;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - src_.now());
    pause = std::clamp(left, std::chrono::milliseconds(0), pause);
  }
  if (pause.count() > 0) src_.sleep(pause);
  return poll(ev);
}

}  // namespace quelvo::ui
