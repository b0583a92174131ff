// The window's handle on the engine thread: sending, the stop wait and its give-up, the
// repaint request before and after the window exists, and the runtime's workers.
#include "pipeline/engine_handle.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "log/capture.hpp"
#include "support/temp_dir.hpp"
#include "pipeline/repaint.hpp"
#include "pipeline/runtime.hpp"
#include "ui/shell/gui_waker.hpp"

namespace quelvo::pipeline {
namespace {

using namespace std::chrono_literals;
using engine::EngineCommand;

std::shared_ptr<engine::SharedStateCell> state() { return std::make_shared<engine::SharedStateCell>(0.6f); }

TEST(EngineHandle, CommandsAfterTheEngineEndedAreDroppedWithADebugLine) {
  log::Capture cap;
  auto [tx, rx] = sync::channel<EngineCommand>();
  auto body_rx = std::make_shared<sync::Receiver<EngineCommand>>(std::move(rx));
  // An engine that ends at once: its receiver goes with it.
  auto thread = EngineThread::start([body_rx]() mutable { body_rx->close(); });
  const auto finished = thread.finished;
  {
    EngineHandle handle(std::move(tx), state(), std::move(thread));
    ASSERT_TRUE(testing::wait_until([&] { return finished->load(); }, 20s));
    handle.send(EngineCommand(EngineCommand::Pause{}));
    handle.send(EngineCommand::apply_config(config::Config{}));
    EXPECT_EQ(cap.count("orden descartada: el engine ya no está"), 2u);
  }
  // The destructor found the channel closed and the thread ended: no warning, nothing else.
  EXPECT_EQ(cap.count("el engine no cerró a tiempo; se sale igual"), 0u);
  EXPECT_EQ(cap.count("orden descartada: el engine ya no está"), 2u);
}

TEST(EngineHandle, DestructorSendsShutdownAndJoinsAPromptEngine) {
  log::Capture cap;
  auto [tx, rx] = sync::channel<EngineCommand>();
  std::atomic<bool> got_shutdown{false};
  auto thread = EngineThread::start([rx = std::move(rx), &got_shutdown]() mutable {
    while (auto cmd = rx.recv()) {
      if (std::holds_alternative<EngineCommand::Shutdown>(cmd->value)) {
        got_shutdown = true;
        return;
      }
    }
  });
  auto shared = state();
  {
    EngineHandle handle(std::move(tx), shared, std::move(thread));
    handle.send(EngineCommand(EngineCommand::Skip{}));
  }
  EXPECT_TRUE(got_shutdown);
  EXPECT_EQ(shared.use_count(), 1);  // the handle let its reference go
  EXPECT_EQ(cap.count("el engine no cerró a tiempo; se sale igual"), 0u);
}

TEST(EngineHandle, GivesUpOnABusyEngineOnceAndDetaches) {
  log::Capture cap;
  auto [tx, rx] = sync::channel<EngineCommand>();
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto thread = EngineThread::start([rx = std::move(rx), release]() mutable {
    while (!release->load()) std::this_thread::sleep_for(1ms);  // deaf to Shutdown
  });
  const auto finished = thread.finished;
  // The pause is the destructor's own: it gives up only after strictly more than the time
  // limit, and the upper bound leaves a busy machine plenty of slack over 150 ms.
  const auto start = std::chrono::steady_clock::now();
  {
    EngineHandle handle(std::move(tx), state(), std::move(thread), StopTiming{150ms, 5ms});
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GT(waited, 150ms);
  EXPECT_LT(waited, 30s) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
  EXPECT_FALSE(finished->load());  // given up on, not joined
  EXPECT_EQ(cap.count("el engine no cerró a tiempo; se sale igual"), 1u);
  const auto ev = cap.find("el engine no cerró a tiempo; se sale igual");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].level, log::Level::Warn);
  EXPECT_EQ(ev[0].target, "quelvo::pipeline");
  release->store(true);  // let the detached thread end before the test binary does
  EXPECT_TRUE(testing::wait_until([&] { return finished->load(); }, 20s));
}

TEST(EngineHandle, ShippedStopTimingIsFiveSecondsIn20msSteps) {
  EXPECT_EQ(StopTiming{}.timeout, 5000ms);
  EXPECT_EQ(StopTiming{}.poll, 20ms);
}

TEST(EngineHandle, AMovedFromHandleStopsNothing) {
  log::Capture cap;
  auto [tx, rx] = sync::channel<EngineCommand>();
  auto thread = EngineThread::start([rx = std::move(rx)]() mutable {
    while (auto cmd = rx.recv())
      if (std::holds_alternative<EngineCommand::Shutdown>(cmd->value)) return;
  });
  EngineHandle a(std::move(tx), state(), std::move(thread));
  {
    EngineHandle b(std::move(a));
  }  // b stops the engine (its channel closes when b's sender goes)
  EXPECT_EQ(cap.count("el engine no cerró a tiempo; se sale igual"), 0u);
}

class SdlEvents : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
  void TearDown() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  static int count_events(Uint32 type) {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 64, SDL_PEEKEVENT, type, type);
  }
};

TEST_F(SdlEvents, RepaintBeforeTheWindowExistsDoesNothingAndAfterwardsWakesIt) {
  auto cell = std::make_shared<UiContextCell>();
  auto repaint = make_repaint_callback(cell);
  const Uint32 type = SDL_RegisterEvents(1);
  repaint();
  repaint();
  EXPECT_EQ(count_events(type), 0);

  auto waker = std::make_shared<ui::GuiWaker>(type);
  ASSERT_TRUE(cell->set(waker));
  EXPECT_FALSE(cell->set(std::make_shared<ui::GuiWaker>(type)));  // the first one stays
  EXPECT_EQ(cell->get(), waker.get());

  // From another thread, several requests fold into one event until the window takes it.
  std::thread([&] {
    for (int i = 0; i < 10; ++i) repaint();
  }).join();
  EXPECT_EQ(count_events(type), 1);
  SDL_FlushEvent(type);
  waker->repaint_seen();
  repaint();
  EXPECT_EQ(count_events(type), 1);

  waker->close();
  SDL_FlushEvent(type);
  waker->repaint_seen();
  repaint();
  EXPECT_EQ(count_events(type), 0);  // after close nothing is pushed any more
}

TEST_F(SdlEvents, AQuitRequestedBeforeTheWindowExistsReachesItWhenItOpensAndNothingAfterItClosed) {
  auto cell = std::make_shared<UiContextCell>();
  cell->request_quit();  // a stop signal during start-up
  EXPECT_EQ(count_events(SDL_QUIT), 0);
  auto waker = std::make_shared<ui::GuiWaker>(SDL_RegisterEvents(1));
  ASSERT_TRUE(cell->set(waker));
  EXPECT_EQ(count_events(SDL_QUIT), 1);
  SDL_FlushEvent(SDL_QUIT);

  std::thread([&] { cell->request_quit(); }).join();  // once it exists, at once
  EXPECT_EQ(count_events(SDL_QUIT), 1);
  SDL_FlushEvent(SDL_QUIT);

  waker->close();
  cell->request_quit();
  EXPECT_EQ(count_events(SDL_QUIT), 0);
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream f(e.path() / "comm");
    std::string n;
    std::getline(f, n);
    names.push_back(n);
  }
  return names;
}

TEST(Runtime, HasTwoWorkersNamedQuelvoNet) {
  const auto initial = thread_names();
  const auto before = std::count(initial.begin(), initial.end(), "quelvo-net");
  {
    auto rt = build_runtime();
    ASSERT_TRUE(rt.has_value());
    // The workers name themselves as they start.
    EXPECT_TRUE(testing::wait_until(
        [&] {
          const auto names = thread_names();
          return std::count(names.begin(), names.end(), "quelvo-net") - before == 2;
        },
        20s));
    std::atomic<int> ran{0};
    boost::asio::post((*rt)->executor(), [&] { ++ran; });
    EXPECT_TRUE(testing::wait_until([&] { return ran == 1; }, 20s));
  }
  auto after = thread_names();
  EXPECT_EQ(std::count(after.begin(), after.end(), "quelvo-net"), before);
}

// The engine posts its tasks from its own thread: one of them must start even while the other
// worker is held up by a long handler.
TEST(Runtime, WorkFromAnotherThreadRunsWhileOneWorkerIsBusy) {
  auto rt = build_runtime();
  ASSERT_TRUE(rt.has_value());
  std::atomic<bool> release{false};
  std::atomic<bool> busy{false};
  std::atomic<bool> second{false};
  boost::asio::post((*rt)->executor(), [&] {
    busy = true;
    testing::wait_until([&] { return release.load(); }, 90s);
  });
  ASSERT_TRUE(testing::wait_until([&] { return busy.load(); }, 30s));
  boost::asio::post((*rt)->executor(), [&] { second = true; });
  EXPECT_TRUE(testing::wait_until([&] { return second.load(); }, 60s)) << "the idle worker was not woken";
  release = true;
}

TEST(EngineThread, IsNamedQuelvoEngine) {
  std::string name;
  auto t = EngineThread::start([&] {
    std::ifstream f("/proc/thread-self/comm");
    std::getline(f, name);
  });
  t.thread.join();
  EXPECT_EQ(name, "quelvo-engine");
  EXPECT_TRUE(t.finished->load());
}

}  // namespace
}  // namespace quelvo::pipeline
