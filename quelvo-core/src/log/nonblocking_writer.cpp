#include "log/nonblocking_writer.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/thread_name.hpp"

namespace quelvo::log {

struct LineQueueState {
  explicit LineQueueState(std::size_t capacity) : ring(capacity < 1 ? 1 : capacity) {}

  std::mutex mutex;
  std::condition_variable wake;      // the worker waits on it for lines or the stop
  std::condition_variable finished;  // the guard waits on it for the worker's end
  std::vector<std::string> ring;     // pre-sized; `size` lines from `head` on
  std::size_t head = 0;
  std::size_t size = 0;
  bool stopping = false;
  bool done = false;
  std::atomic<std::uint64_t> dropped{0};
};

namespace {

// Lines taken out of the ring per lock, so that producers are held up only briefly.
constexpr std::size_t BATCH = 256;

void run_worker(const std::shared_ptr<LineQueueState>& s, std::unique_ptr<LineWriter> writer) {
  platform::set_current_thread_name("quelvo-log");
  std::vector<std::string> batch;
  batch.reserve(BATCH);
  std::unique_lock lock(s->mutex);
  while (true) {
    s->wake.wait(lock, [&] { return s->size > 0 || s->stopping; });
    if (s->size == 0) break;  // stopping, and everything written
    while (s->size > 0 && batch.size() < BATCH) {
      batch.push_back(std::move(s->ring[s->head]));
      s->ring[s->head] = std::string();
      s->head = (s->head + 1) % s->ring.size();
      --s->size;
    }
    lock.unlock();
    for (const auto& line : batch) (void)writer->write_all(line);  // a failed line is lost
    batch.clear();
    lock.lock();
  }
  writer.reset();  // closes the file before the guard is told
  s->done = true;
  s->finished.notify_all();
}

}  // namespace

bool LineQueue::push(std::string line) const noexcept {
  auto& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping) return false;
    if (s.size == s.ring.size()) {
      s.dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    s.ring[(s.head + s.size) % s.ring.size()] = std::move(line);
    ++s.size;
  }
  s.wake.notify_one();
  return true;
}

std::uint64_t LineQueue::dropped() const noexcept { return state_->dropped.load(std::memory_order_relaxed); }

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
                                                                           std::chrono::milliseconds flush_limit) {
  std::shared_ptr<LineQueueState> state;
  std::thread worker;
  try {
    state = std::make_shared<LineQueueState>(capacity);
    worker = std::thread([state, w = std::move(writer)]() mutable { run_worker(state, std::move(w)); });
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  return NonBlockingWriter{LineQueue(state), LogGuard(state, std::move(worker), flush_limit)};
}

}  // namespace quelvo::log
