#pragma once
// Spawning an async task (an Asio C++20 coroutine) and aborting it from outside.
//
//   auto handle = sync::spawn_task(io.get_executor(), run_something(args...));
//   ...
//   handle.abort();                  // any thread; also done by the handle's destructor
//
// The task runs on a strand of the given executor, so that it never runs on two threads at once
// even on a multi-threaded io_context. `abort` posts a terminal cancellation to that strand; it
// reaches whatever asynchronous operation the task is waiting in (timers, TCP connect and
// resolve, Beast's HTTP and WebSocket operations all honour terminal cancellation), which then
// completes with `operation_aborted`. A task that awaits with `use_awaitable` gets that error as
// an exception and ends; a task that awaits with `as_tuple`/`redirect_error` must check
// `aborted()` after each wait and return.
//
// An operation of many steps (Beast's WebSocket read, which writes a Pong for each Ping inside
// it) sees the cancellation only at a step that is waiting: one that comes while a step's
// completion is queued is lost to the operation, which goes on with its next step (`aborted()`
// still tells the task once the operation ends). A task that may wait long in such an
// operation makes its abort close what the operation waits on (the chat client does).
//
// The cancellation reaches the task only when the strand runs it: a wait that completed just
// before, and whose continuation is queued ahead of it, still runs one more step, which may
// send a message after `abort` has returned. An owner that must hear nothing from an aborted
// task closes the task's channel when it aborts it (the engine does).
//
// Ownership: the handle owns the right to abort, not the task; the task's frame belongs to the
// io_context. Dropping the handle aborts the task. A task that ends on an exception ends quietly
// (its handle reports it finished).
#include <atomic>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

namespace quelvo::sync {

class TaskHandle {
 public:
  TaskHandle() = default;
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&& other) noexcept;
  TaskHandle(const TaskHandle&) = delete;
  TaskHandle& operator=(const TaskHandle&) = delete;
  ~TaskHandle() { abort(); }

  // Stops the task at its current (or next) wait. Any thread; idempotent; no effect on a
  // finished task or an empty handle. Returns at once: the task ends soon after on its strand.
  void abort() noexcept;
  // Whether the task has returned (normally, by an exception or after an abort).
  bool is_finished() const noexcept;
  // Whether the handle refers to a task.
  explicit operator bool() const noexcept { return state_ != nullptr; }

  struct State {
    explicit State(boost::asio::strand<boost::asio::any_io_executor> s) : strand(std::move(s)) {}
    boost::asio::strand<boost::asio::any_io_executor> strand;
    boost::asio::cancellation_signal signal;  // emitted on the strand only
    std::atomic<bool> finished{false};
    std::atomic<bool> abort_requested{false};
  };

 private:
  friend TaskHandle spawn_task(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task);
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Starts `task` on a new strand of `executor`. Any thread.
TaskHandle spawn_task(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task);

// Inside a task: whether its owner has aborted it.
inline boost::asio::awaitable<bool> aborted() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  co_return state.cancelled() != boost::asio::cancellation_type::none;
}

}  // namespace quelvo::sync
