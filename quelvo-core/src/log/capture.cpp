/*
 * Records every log event, at any level and target, while a Capture lives: the constructor
 * registers a shared State as a listener and the destructor removes it. Queries copy events out
 * under the State's mutex, and `wait_for` sleeps on a condition variable that each write signals.
 */
#include "log/capture.hpp"

namespace quelvo::log {

struct Capture::State final : Sink {
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::vector<Event> events;
  bool enabled(Level, std::string_view) const noexcept override { return true; }
  void write(const Event& e) noexcept override {
    {
      std::lock_guard lock(mutex);
      events.push_back(e);
    }
    // Notifies after the lock is released, so woken waiters can take the mutex at once.
    cv.notify_all();
  }
};

Capture::Capture() : state_(std::make_shared<State>()) { add_listener(state_); }
Capture::~Capture() { remove_listener(state_.get()); }

std::vector<Event> Capture::events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

std::vector<Event> Capture::find(std::string_view message, std::string_view target) const {
  std::vector<Event> out;
  std::lock_guard lock(state_->mutex);
  for (const auto& e : state_->events)
    if (e.message == message && (target.empty() || e.target == target)) out.push_back(e);
  return out;
}

std::optional<Event> Capture::wait_for(const std::function<bool(const Event&)>& pred,
                                       std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  std::optional<Event> found;
  // Each wakeup rescans all events from the first, so an event recorded before the call also
  // matches; on timeout `found` stays empty.
  state_->cv.wait_for(lock, timeout, [&] {
    for (const auto& e : state_->events)
      if (pred(e)) {
        found = e;
        return true;
      }
    return false;
  });
  return found;
}

std::optional<Event> Capture::wait_for(std::string_view message, std::chrono::milliseconds timeout) const {
  return wait_for([&](const Event& e) { return e.message == message; }, timeout);
}

void Capture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->events.clear();
}

}  // namespace quelvo::log
