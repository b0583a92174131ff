#include "ui/shell/event_wait.hpp"

#include <algorithm>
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

bool EventWaiter::wait(SDL_Event& ev, std::optional<EventSource::Clock::time_point> deadline) {
  int timeout_ms = -1;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - src_.now()).count();
    if (left <= 0) return poll(ev);
    timeout_ms = static_cast<int>(std::min<long long>(left, 1'000'000));
  }
  if (src_.wait(&ev, timeout_ms) == 1) return true;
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
