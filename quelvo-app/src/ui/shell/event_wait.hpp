#pragma once
// The window loop's sleep: wait for the next SDL event until a deadline, or without one, or
// until the window's wake-up descriptor becomes readable.
//
// SDL's wait reports an error the same way as "no event" (0). Taken at face value, a wait that
// keeps failing at once turns the loop into a busy spin that draws nothing, so a failed wait
// is logged (once per run) and followed by a short sleep and a poll before the loop goes on.
// A wait with a deadline that returns 0 well before it is such a failure too.
//
// Owned and used by the window loop on the GUI thread. The SDL calls and the clock come in
// through `EventSource`, so that a test can make them fail.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

union SDL_Event;

namespace quelvo::ui {

struct EventSource {
  using Clock = std::chrono::steady_clock;
  // SDL_PollEvent: 1 with an event.
  std::function<int(SDL_Event*)> poll;
  // Waits up to the timeout in ms (-1: without one): 1 with an event, 2 when woken without
  // one, 0 on a time-out or an error.
  std::function<int(SDL_Event*, int)> wait;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<Clock::time_point()> now;
  std::function<std::string()> error;  // SDL_GetError

  // SDL's own wait (SDL_WaitEventTimeout, SDL_WaitEvent).
  static EventSource sdl();
  // SDL's queue, and poll(2) on the X connection `x_fd` and `wake_fd` when it is empty: SDL's
  // own wait on X11 would make other threads' events reach the X server to wake it.
  static EventSource sdl_beside(int x_fd, int wake_fd);
};

// Sleep after a failed wait before the next try: input is still answered within it, and a
// wait that fails every time costs a few wake-ups a second instead of a whole core.
inline constexpr std::chrono::milliseconds EVENT_WAIT_RETRY{10};

class EventWaiter {
 public:
  explicit EventWaiter(EventSource source) : src_(std::move(source)) {}

  // Waits for one event, until `deadline` when given; true with the event in `ev`, false after
  // the deadline or a wake-up without an event.
  bool wait(SDL_Event& ev, std::optional<EventSource::Clock::time_point> deadline);
  // Takes a queued event without waiting.
  bool poll(SDL_Event& ev) { return src_.poll(&ev) == 1; }

  // Failed waits so far (for tests and the log).
  unsigned long failures() const noexcept { return failures_; }

 private:
  bool failed(SDL_Event& ev, std::optional<EventSource::Clock::time_point> deadline);

  EventSource src_;
  unsigned long failures_ = 0;
  bool logged_ = false;
};

}  // namespace quelvo::ui
