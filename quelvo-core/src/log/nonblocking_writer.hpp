#pragma once
// The file side of logging, off the emitting threads: producers put formatted lines into a
// bounded ring of LOG_QUEUE_LINES lines and one worker thread passes each, in order, to its
// `LineWriter`. A full queue drops the new line at once; a producer never waits for the disk.
// A line whose write fails is lost and the worker goes on. The worker lets the lines of a busy
// spell gather for a few tens of milliseconds before writing them, so that a producer wakes it
// once per gathering rather than once per line.
//
// `LineQueue` is a cheap handle that any thread may push through. `LogGuard` is owned by main:
// its destruction makes the worker write out what is queued and stop, waiting at most
// its flush limit; lines pushed after that are dropped.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "log/rotating_writer.hpp"

namespace quelvo::log {

// How long releasing the guard waits for the queued lines to be written.
inline constexpr std::chrono::milliseconds LOG_FLUSH_LIMIT{2000};
// After the first line of a quiet spell the worker waits this long for more before it writes,
// unless the queue fills to half its size (at most 256 lines), an urgent line comes, or the
// guard is released.
inline constexpr std::chrono::milliseconds LOG_GATHER{50};

struct LineQueueState;

class LineQueue {
 public:
  // Queues `line` for the worker; false when it was dropped (queue full, or writer stopped).
  // An urgent line (a warning or an error, what one reads after a crash) ends the worker's
  // gathering, so that it reaches the file at once.
  bool push(std::string line, bool urgent = false) const noexcept;
  // Lines dropped because the queue was full.
  std::uint64_t dropped() const noexcept;
  // Waits, at most `limit`, until the worker has written every line queued before the call; for
  // a last line before the process ends without its guard. Any thread but the worker's.
  bool drain(std::chrono::milliseconds limit) const noexcept;

 private:
  friend struct NonBlockingWriter;
  explicit LineQueue(std::shared_ptr<LineQueueState> state) noexcept : state_(std::move(state)) {}
  std::shared_ptr<LineQueueState> state_;
};

class LogGuard {
 public:
  LogGuard(LogGuard&&) noexcept = default;
  LogGuard& operator=(LogGuard&& other) noexcept;
  LogGuard(const LogGuard&) = delete;
  LogGuard& operator=(const LogGuard&) = delete;
  ~LogGuard();

 private:
  friend struct NonBlockingWriter;
  LogGuard(std::shared_ptr<LineQueueState> state, std::thread worker, std::chrono::milliseconds limit) noexcept
      : state_(std::move(state)), worker_(std::move(worker)), limit_(limit) {}
  void release() noexcept;

  std::shared_ptr<LineQueueState> state_;
  std::thread worker_;
  std::chrono::milliseconds limit_{};
};

struct NonBlockingWriter {
  LineQueue queue;
  LogGuard guard;

  // Starts the worker (named "quelvo-log") that owns `writer`. Fails only when the thread
  // cannot be started.
  static std::expected<NonBlockingWriter, std::error_code> start(std::unique_ptr<LineWriter> writer,
                                                                 std::size_t capacity = LOG_QUEUE_LINES,
                                                                 std::chrono::milliseconds flush_limit = LOG_FLUSH_LIMIT,
                                                                 std::chrono::milliseconds gather = LOG_GATHER);
};

}  // namespace quelvo::log
