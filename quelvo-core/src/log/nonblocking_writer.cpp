#include "log/nonblocking_writer.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/thread_name.hpp"

namespace quelvo::log {

struct LineQueueState {
  explicit LineQueueState(std::size_t lines) : capacity(lines < 1 ? 1 : lines) { ring.reserve(capacity); }

  std::mutex mutex;
  std::condition_variable wake;      // the worker waits on it for lines or the stop
  std::condition_variable finished;  // the guard waits on it for the worker's end
  // Room for `capacity` lines, `size` of them from `head` on. The slots are made as the queue
  // first reaches them (they come in order): making them all at start would touch megabytes
  // of memory before the window can open. The room is reserved, so a push never allocates it.
  const std::size_t capacity;
  std::vector<std::string> ring;
  std::size_t head = 0;
  std::size_t size = 0;
  bool stopping = false;
  bool done = false;
  // The worker sleeps until the next line: that line's producer wakes it (and only that one).
  bool worker_idle = false;
  // The worker lets lines gather: the producer that brings the queue to `wake_at` lines wakes it.
  bool worker_gathering = false;
  std::size_t wake_at = 1;
  bool urgent = false;  // an urgent line waits: no gathering until it is taken
  std::chrono::milliseconds gather{0};
  std::atomic<std::uint64_t> dropped{0};
  std::uint64_t queued = 0;   // lines ever queued
  std::uint64_t written = 0;  // lines the worker has handed to the writer
};

namespace {

// Lines taken out of the ring per lock, so that producers are held up only briefly.
constexpr std::size_t BATCH = 256;

// The worker's gathering (LOG_GATHER) makes a steady trickle of lines (a busy chat) cost one
// wake-up of the worker per gathering instead of one per line, both for the worker and for the
// thread that logged.

void run_worker(const std::shared_ptr<LineQueueState>& s, std::unique_ptr<LineWriter> writer) {
  platform::set_current_thread_name("quelvo-log");
  std::vector<std::string> batch;
  batch.reserve(BATCH);
  std::unique_lock lock(s->mutex);
  while (true) {
    if (s->size == 0 && !s->stopping) {
      s->worker_idle = true;
      s->wake.wait(lock, [&] { return s->size > 0 || s->stopping; });
      s->worker_idle = false;
      if (s->size < s->wake_at && !s->stopping && !s->urgent) {
        s->worker_gathering = true;
        s->wake.wait_for(lock, s->gather, [&] { return !s->worker_gathering || s->stopping; });
        s->worker_gathering = false;
      }
    }
    if (s->size == 0) break;  // stopping, and everything written
    s->urgent = false;  // every line queued so far goes out in this round
    while (s->size > 0 && batch.size() < BATCH) {
      batch.push_back(std::move(s->ring[s->head]));
      s->ring[s->head] = std::string();
      s->head = (s->head + 1) % s->capacity;
      --s->size;
    }
    lock.unlock();
    for (const auto& line : batch) (void)writer->write_all(line);  // a failed line is lost
    const auto n = batch.size();
    batch.clear();
    lock.lock();
    s->written += n;
    s->finished.notify_all();
  }
  writer.reset();  // closes the file before the guard is told
  s->done = true;
  s->finished.notify_all();
}

}  // namespace

bool LineQueue::push(std::string line, bool urgent) const noexcept {
  auto& s = *state_;
  bool wake = false;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping) return false;
    if (s.size == s.capacity) {
      s.dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    const std::size_t at = (s.head + s.size) % s.capacity;
    if (at == s.ring.size())
      s.ring.push_back(std::move(line));
    else
      s.ring[at] = std::move(line);
    ++s.size;
    ++s.queued;
    if (urgent) s.urgent = true;
    // Only the wake-ups the worker waits for: a futex call per line would cost more than the line.
    if (s.worker_idle) {
      s.worker_idle = false;
      wake = true;
    } else if (s.worker_gathering && (urgent || s.size >= s.wake_at)) {
      s.worker_gathering = false;
      wake = true;
    }
  }
  if (wake) s.wake.notify_one();
  return true;
}

std::uint64_t LineQueue::dropped() const noexcept { return state_->dropped.load(std::memory_order_relaxed); }

bool LineQueue::drain(std::chrono::milliseconds limit) const noexcept {
  auto& s = *state_;
  std::unique_lock lock(s.mutex);
  const auto target = s.queued;
  // Marked urgent, not only woken: a worker that was woken for the first of these lines but has
  // not yet taken the lock would otherwise start a gathering after this call and sleep through it.
  if (s.written < target) s.urgent = true;
  if (s.worker_gathering) {
    s.worker_gathering = false;
    s.wake.notify_one();
  }
  return s.finished.wait_for(lock, limit, [&] { return s.written >= target || s.done; });
}

LogGuard& LogGuard::operator=(LogGuard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    worker_ = std::move(other.worker_);
    limit_ = other.limit_;
  }
  return *this;
}

LogGuard::~LogGuard() { release(); }

void LogGuard::release() noexcept {
  if (!state_) return;
  bool finished;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_one();
    finished = state_->finished.wait_for(lock, limit_, [&] { return state_->done; });
  }
  // A worker stuck on the disk is left behind; it owns what it uses through the shared state.
  if (worker_.joinable()) {
    if (finished) worker_.join();
    else worker_.detach();
  }
  state_.reset();
}

std::expected<NonBlockingWriter, std::error_code> NonBlockingWriter::start(std::unique_ptr<LineWriter> writer,
                                                                           std::size_t capacity,
                                                                           std::chrono::milliseconds flush_limit,
                                                                           std::chrono::milliseconds gather) {
  std::shared_ptr<LineQueueState> state;
  std::thread worker;
  try {
    state = std::make_shared<LineQueueState>(capacity);
    state->wake_at = std::clamp<std::size_t>(state->capacity / 2, 1, BATCH);
    state->gather = gather;
    worker = std::thread([state, w = std::move(writer)]() mutable { run_worker(state, std::move(w)); });
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  return NonBlockingWriter{LineQueue(state), LogGuard(state, std::move(worker), flush_limit)};
}

}  // namespace quelvo::log
