#pragma once
// Channel<T>: an unbounded multi-producer, single-consumer channel, the one channel type of
// the program.
//
// - `Sender<T>` is copyable and may be used from any thread; `send` never waits and returns
//   false once the receiver is gone (the value is then dropped).
// - `Receiver<T>` is move-only and belongs to one consumer thread; it reports `Closed` once
//   every sender is gone and the queue is empty. Dropping it closes the channel.
// - A `Waker` may be attached to a receiver so that one thread can wait on several channels
//   (see sync/select.hpp); every send and the last sender's drop signal it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

#include "sync/waker.hpp"

namespace quelvo::sync {

enum class RecvError { Empty, Closed, Timeout };

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  std::shared_ptr<Waker> waker;

  void signal(std::unique_lock<std::mutex>& lock) {
    auto w = waker;
    lock.unlock();
    cv.notify_one();
    if (w) w->wake();
  }
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Sender(const Sender& o) : state_(o.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value; false (and the value dropped) when the receiver is gone or this
  // sender is empty.
  bool send(T value) const {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    state_->signal(lock);
    return true;
  }

  // Whether the receiver is gone.
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

  explicit operator bool() const noexcept { return state_ != nullptr; }

 private:
  void release() noexcept {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    if (--state_->senders == 0) state_->signal(lock);
    else lock.unlock();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // A value if one is queued; Empty, or Closed when no sender is left and nothing is queued.
  std::expected<T, RecvError> try_recv() {
    if (!state_) return std::unexpected(RecvError::Closed);
    std::lock_guard lock(state_->mutex);
    return pop_locked();
  }

  // Waits for a value; Closed when no sender is left.
  std::expected<T, RecvError> recv() {
    if (!state_) return std::unexpected(RecvError::Closed);
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }

  // Waits up to `timeout`; Timeout when nothing came, Closed when no sender is left.
  template <typename Rep, typename Period>
  std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    if (!state_) return std::unexpected(RecvError::Closed);
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; }))
      return std::unexpected(RecvError::Timeout);
    return pop_locked();
  }

  // Closes the channel: later sends fail; queued values are dropped.
  void close() noexcept {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->waker.reset();
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  // Signals `waker` on every send and on the last sender's drop.
  void attach(std::shared_ptr<Waker> waker) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->waker = std::move(waker);
  }

  // Whether every sender is gone (values may still be queued).
  bool senders_gone() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0;
  }

  // Whether a queued value satisfies `pred`; takes nothing out of the queue.
  template <typename Pred>
  bool any_queued(Pred pred) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    for (const T& v : state_->queue)
      if (pred(v)) return true;
    return false;
  }

  std::size_t size() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

  explicit operator bool() const noexcept { return state_ != nullptr; }

 private:
  std::expected<T, RecvError> pop_locked() {
    if (!state_->queue.empty()) {
      T v = std::move(state_->queue.front());
      state_->queue.pop_front();
      return v;
    }
    return std::unexpected(state_->senders == 0 ? RecvError::Closed : RecvError::Empty);
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel: its first sender and its receiver.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace quelvo::sync
