/*
 * Runs the engine on its own thread and stops it. start wraps the body so it swallows exceptions
 * and then sets a shared finished flag with release order; wait_for_engine polls that flag with
 * acquire order until the timeout. The handle owns the sender, the shared state and the thread.
 * Its destructor sends Shutdown, waits on the flag, and joins or detaches the thread, then drops
 * the sender and the state.
 */
#include "pipeline/engine_handle.hpp"

#include "log/log.hpp"
#include "platform/thread_name.hpp"

namespace quelvo::pipeline {

namespace {
constexpr const char* TARGET = "quelvo::pipeline";
}

EngineThread EngineThread::start(std::move_only_function<void()> body) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread t([body = std::move(body), finished]() mutable {
    platform::set_current_thread_name("quelvo-engine");
    try {
      body();
    } catch (...) {
      // A failing engine must not take the window down; the handle finds the thread ended.
    }
    // The flag is set even after an exception, so a waiter never takes a failed engine for one
    // still running.
    finished->store(true, std::memory_order_release);
  });
  return EngineThread{std::move(t), std::move(finished)};
}

bool wait_for_engine(const std::atomic<bool>& finished, StopTiming timing) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (finished.load(std::memory_order_acquire)) return true;
    if (std::chrono::steady_clock::now() - start > timing.timeout) {
      log::warn(TARGET, "el engine no cerró a tiempo; se sale igual");
      return false;
    }
    std::this_thread::sleep_for(timing.poll);
  }
}

EngineHandle::EngineHandle(sync::Sender<engine::EngineCommand> tx, engine::SharedStatePtr shared,
                           std::optional<EngineThread> thread, StopTiming timing)
    : tx_(std::move(tx)), shared_(std::move(shared)), thread_(std::move(thread)), timing_(timing) {}

EngineHandle::EngineHandle(EngineHandle&& other) noexcept
    : tx_(std::move(other.tx_)),
      shared_(std::move(other.shared_)),
      thread_(std::move(other.thread_)),
      timing_(other.timing_) {
  other.thread_.reset();  // the moved-from handle owns no thread any more
}

void EngineHandle::send(engine::EngineCommand command) const {
  if (!tx_.send(std::move(command))) log::debug(TARGET, "orden descartada: el engine ya no está");
}

EngineHandle::~EngineHandle() {
  if (tx_) tx_.send(engine::EngineCommand(engine::EngineCommand::Shutdown{}));  // closed: skipped quietly
  if (thread_) {
    EngineThread t = std::move(*thread_);
    thread_.reset();
    // Without a flag the thread is joined at once; a thread still running after the timeout is
    // detached so destruction does not block on it.
    if (!t.finished || wait_for_engine(*t.finished, timing_)) {
      if (t.thread.joinable()) t.thread.join();
    } else if (t.thread.joinable()) {
      t.thread.detach();
    }
  }
  tx_ = sync::Sender<engine::EngineCommand>();
  shared_.reset();
}

}  // namespace quelvo::pipeline
