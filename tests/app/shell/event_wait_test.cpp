// The window loop's wait: events pass through; a wait that fails at once is logged once and
// followed by a bounded sleep, so a failing SDL does not spin the GUI thread.
#include "ui/shell/event_wait.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include "log/capture.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;
using Clock = EventSource::Clock;

// A made-up SDL whose wait fails at once (or times out properly), over a made-up clock that
// only moves when the waiter sleeps or a wait times out.
struct FakeSdl {
  Clock::time_point now{};
  int waits = 0, polls = 0;
  std::vector<std::chrono::milliseconds> sleeps;
  bool fail = true;
  int queued = 0;  // events a poll can take

  EventSource source() {
    EventSource s;
    s.poll = [this](SDL_Event* ev) {
      ++polls;
      if (queued == 0) return 0;
      --queued;
      ev->type = SDL_USEREVENT;
      return 1;
    };
    s.wait = [this](SDL_Event* ev, int timeout_ms) {
      ++waits;
      if (fail) return 0;  // SDL's error: 0 at once
      if (queued > 0) {
        --queued;
        ev->type = SDL_USEREVENT;
        return 1;
      }
      if (timeout_ms >= 0) now += std::chrono::milliseconds(timeout_ms);
      return 0;
    };
    s.sleep = [this](std::chrono::milliseconds d) {
      sleeps.push_back(d);
      now += d;
    };
    s.now = [this] { return now; };
    s.error = [] { return std::string("la cola de eventos está cerrada"); };
    return s;
  }
};

TEST(EventWait, FailingWaitWithoutDeadlineSleepsAndIsLoggedOnce) {
  log::Capture cap;
  FakeSdl sdl;
  EventWaiter w(sdl.source());
  SDL_Event ev;
  const auto t0 = sdl.now;
  // The loop would call this again and again; one simulated second of it.
  int calls = 0;
  while (sdl.now - t0 < 1s && calls < 100'000) {
    EXPECT_FALSE(w.wait(ev, std::nullopt));
    ++calls;
  }
  // Each failure costs a retry pause: about 100 tries a second, not a spin.
  EXPECT_LE(calls, 1000 / EVENT_WAIT_RETRY.count() + 1) << "calls in one second";
  ASSERT_EQ(sdl.sleeps.size(), static_cast<std::size_t>(calls));
  for (auto d : sdl.sleeps) EXPECT_EQ(d, EVENT_WAIT_RETRY);
  EXPECT_EQ(w.failures(), static_cast<unsigned long>(calls));
  const auto logged = cap.find("falló la espera de eventos de la ventana; se reintenta tras una pausa", "quelvo::ui");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Warn);
}

TEST(EventWait, FailingWaitWithDeadlineSleepsNoFurtherThanIt) {
  FakeSdl sdl;
  EventWaiter w(sdl.source());
  SDL_Event ev;
  const auto deadline = sdl.now + 25ms;
  int calls = 0;
  while (sdl.now < deadline && calls < 1000) {
    w.wait(ev, deadline);
    ++calls;
  }
  EXPECT_EQ(sdl.now, deadline) << "the pauses end at the deadline, not after it";
  EXPECT_EQ(calls, 3);  // 10 + 10 + 5 ms
  EXPECT_EQ(sdl.sleeps.back(), 5ms);
}

TEST(EventWait, AnEventQueuedDespiteTheErrorIsTaken) {
  FakeSdl sdl;
  sdl.queued = 1;
  EventWaiter w(sdl.source());
  SDL_Event ev;
  EXPECT_TRUE(w.wait(ev, std::nullopt));
  EXPECT_EQ(ev.type, static_cast<Uint32>(SDL_USEREVENT));
}

TEST(EventWait, TimeoutIsNoFailureAndEventsPassThrough) {
  log::Capture cap;
  FakeSdl sdl;
  sdl.fail = false;
  EventWaiter w(sdl.source());
  SDL_Event ev;
  EXPECT_FALSE(w.wait(ev, sdl.now + 66ms));
  EXPECT_EQ(w.failures(), 0u);
  EXPECT_TRUE(sdl.sleeps.empty());
  EXPECT_EQ(sdl.waits, 1);
  sdl.queued = 1;
  EXPECT_TRUE(w.wait(ev, std::nullopt));
  EXPECT_FALSE(w.wait(ev, sdl.now - 1ms)) << "a deadline already passed only polls";
  EXPECT_EQ(sdl.waits, 2);
  EXPECT_EQ(cap.count("falló la espera de eventos de la ventana; se reintenta tras una pausa"), 0u);
}

}  // namespace
}  // namespace quelvo::ui
