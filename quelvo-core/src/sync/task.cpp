#include "sync/task.hpp"

#include <exception>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

namespace quelvo::sync {

namespace asio = boost::asio;

TaskHandle& TaskHandle::operator=(TaskHandle&& other) noexcept {
  if (this != &other) {
    abort();
    state_ = std::move(other.state_);
  }
  return *this;
}

void TaskHandle::abort() noexcept {
  if (!state_ || state_->finished.load() || state_->abort_requested.exchange(true)) return;
  try {
    // The signal and the task's waits meet only on the strand.
    asio::post(state_->strand, [state = state_] {
      if (!state->finished.load()) state->signal.emit(asio::cancellation_type::terminal);
    });
  } catch (...) {
    // Posting can only fail when memory runs out; the task then runs on until its runtime ends.
  }
}

bool TaskHandle::is_finished() const noexcept { return !state_ || state_->finished.load(); }

TaskHandle spawn_task(asio::any_io_executor executor, asio::awaitable<void> task) {
  auto state = std::make_shared<TaskHandle::State>(asio::make_strand(std::move(executor)));
  asio::co_spawn(state->strand, std::move(task),
                 asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr) {
                   // Ends quietly whatever the reason (an abort arrives here as operation_aborted).
                   state->finished.store(true);
                 }));
  return TaskHandle(std::move(state));
}

}  // namespace quelvo::sync
