#include "log/nonblocking_writer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace quelvo::log {
namespace {

using namespace std::chrono_literals;

// Records lines; while `held`, each write waits until released (a disk that hangs).
struct Recorder {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> lines;
  bool held = false;
  bool inside = false;

  void release() {
    std::lock_guard lock(mutex);
    held = false;
    cv.notify_all();
  }
};

class RecordingWriter final : public LineWriter {
 public:
  explicit RecordingWriter(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
  std::expected<void, std::error_code> write_all(std::string_view bytes) override {
    std::unique_lock lock(r_->mutex);
    r_->inside = true;
    r_->cv.notify_all();
    r_->cv.wait(lock, [&] { return !r_->held; });
    r_->lines.emplace_back(bytes);
    return {};
  }

 private:
  std::shared_ptr<Recorder> r_;
};

TEST(NonBlockingWriter, FullQueueDropsTheNewLineWithoutWaiting) {
  auto rec = std::make_shared<Recorder>();
  rec->held = true;
  auto nb = NonBlockingWriter::start(std::make_unique<RecordingWriter>(rec), 4);
  ASSERT_TRUE(nb);
  ASSERT_TRUE(nb->queue.push("0\n"));
  {
    std::unique_lock lock(rec->mutex);  // the worker holds line 0 and waits on the "disk"
    ASSERT_TRUE(rec->cv.wait_for(lock, 30s, [&] { return rec->inside; }));
  }
  for (const char* line : {"1\n", "2\n", "3\n", "4\n"}) EXPECT_TRUE(nb->queue.push(line));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(nb->queue.push("5\n"));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);  // generous: only "did not block" (on the held disk)
  EXPECT_EQ(nb->queue.dropped(), 1u);
  rec->release();
  { auto guard = std::move(nb->guard); }  // writes out what is queued
  EXPECT_EQ(rec->lines, (std::vector<std::string>{"0\n", "1\n", "2\n", "3\n", "4\n"}));
  EXPECT_FALSE(nb->queue.push("after\n"));
}

TEST(NonBlockingWriter, GuardWritesOutEveryQueuedLine) {
  auto rec = std::make_shared<Recorder>();
  auto nb = NonBlockingWriter::start(std::make_unique<RecordingWriter>(rec));
  ASSERT_TRUE(nb);
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(nb->queue.push(std::to_string(i) + "\n"));
  { auto guard = std::move(nb->guard); }
  ASSERT_EQ(rec->lines.size(), 5000u);
  EXPECT_EQ(rec->lines.front(), "0\n");
  EXPECT_EQ(rec->lines.back(), "4999\n");
}

TEST(NonBlockingWriter, LinesReachTheWriterInOrderWithoutTheGuard) {
  auto rec = std::make_shared<Recorder>();
  auto nb = NonBlockingWriter::start(std::make_unique<RecordingWriter>(rec));
  ASSERT_TRUE(nb);
  const auto written = [&](std::size_t n) {
    return quelvo::testing::wait_until(
        [&] {
          std::lock_guard lock(rec->mutex);
          return rec->lines.size() == n;
        },
        60s);
  };
  // A lone line, then a trickle that the worker gathers: each reaches the writer on its own.
  ASSERT_TRUE(nb->queue.push("solo\n"));
  ASSERT_TRUE(written(1));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(nb->queue.push(std::to_string(i) + "\n"));
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(written(21));
  std::lock_guard lock(rec->mutex);
  EXPECT_EQ(rec->lines.front(), "solo\n");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(rec->lines[1 + static_cast<std::size_t>(i)], std::to_string(i) + "\n");
}

// A small queue goes round its ring many times, while its slots are still being made and after:
// every line comes out once, in order.
TEST(NonBlockingWriter, ASmallQueueGoesRoundItsRingInOrder) {
  auto rec = std::make_shared<Recorder>();
  auto nb = NonBlockingWriter::start(std::make_unique<RecordingWriter>(rec), 3);
  ASSERT_TRUE(nb);
  int sent = 0;
  for (int round = 0; round < 10; ++round) {
    // Up to the queue's room each round: a full queue drops, and this test counts every line.
    for (int i = 0; i < 1 + round % 3; ++i) ASSERT_TRUE(nb->queue.push(std::to_string(sent++) + "\n"));
    ASSERT_TRUE(quelvo::testing::wait_until(
        [&] {
          std::lock_guard lock(rec->mutex);
          return rec->lines.size() == static_cast<std::size_t>(sent);
        },
        60s));
  }
  std::lock_guard lock(rec->mutex);
  for (int i = 0; i < sent; ++i) EXPECT_EQ(rec->lines[static_cast<std::size_t>(i)], std::to_string(i) + "\n");
}

// With a gathering far longer than the test, only what ends it early gets lines written.
TEST(NonBlockingWriter, UrgentLineOrHalfFullQueueEndsTheGathering) {
  const auto written = [](Recorder& rec, std::size_t n) {
    return quelvo::testing::wait_until(
        [&] {
          std::lock_guard lock(rec.mutex);
          return rec.lines.size() == n;
        },
        60s);
  };
  {
    auto rec = std::make_shared<Recorder>();
    auto nb = NonBlockingWriter::start(std::make_unique<RecordingWriter>(rec), 64, LOG_FLUSH_LIMIT, 1h);
    ASSERT_TRUE(nb);
    ASSERT_TRUE(nb->queue.push("info\n"));
    ASSERT_TRUE(nb->queue.push("warn\n", true));
    EXPECT_TRUE(written(*rec, 2)) << "an urgent line waited for the gathering";
    ASSERT_TRUE(nb->queue.push("urgent first\n", true));  // the worker was idle: no gathering at all
    EXPECT_TRUE(written(*rec, 3));
  }
  {
    auto rec = std::make_shared<Recorder>();
    auto nb = NonBlockingWriter::start(std::make_unique<RecordingWriter>(rec), 8, LOG_FLUSH_LIMIT, 1h);
    ASSERT_TRUE(nb);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(nb->queue.push(std::to_string(i) + "\n"));
    EXPECT_TRUE(written(*rec, 4)) << "a half-full queue waited for the gathering";
  }
}

// The last lines of a process that ends without its guard: a drain ends a gathering that would
// outlast the test, returns once they are written, and gives up at its limit on a hung disk.
TEST(NonBlockingWriter, DrainWaitsForTheQueuedLinesWithinItsLimit) {
  auto rec = std::make_shared<Recorder>();
  auto nb = NonBlockingWriter::start(std::make_unique<RecordingWriter>(rec), 64, LOG_FLUSH_LIMIT, 1h);
  ASSERT_TRUE(nb);
  ASSERT_TRUE(nb->queue.push("uno\n"));
  ASSERT_TRUE(nb->queue.push("dos\n"));
  ASSERT_TRUE(nb->queue.drain(30s));
  {
    std::lock_guard lock(rec->mutex);
    EXPECT_EQ(rec->lines, (std::vector<std::string>{"uno\n", "dos\n"}));
    rec->held = true;
  }
  ASSERT_TRUE(nb->queue.push("tres\n"));
  EXPECT_FALSE(nb->queue.drain(50ms)) << "a drain outlived its limit on a hung disk";
  rec->release();
  EXPECT_TRUE(nb->queue.drain(30s));
}

TEST(NonBlockingWriter, GuardWaitIsBoundedWhenTheDiskHangs) {
  auto rec = std::make_shared<Recorder>();
  rec->held = true;
  auto nb = NonBlockingWriter::start(std::make_unique<RecordingWriter>(rec), 8, 50ms);
  ASSERT_TRUE(nb);
  ASSERT_TRUE(nb->queue.push("stuck\n"));
  const auto before = std::chrono::steady_clock::now();
  { auto guard = std::move(nb->guard); }
  EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);  // the disk is held until after this
  rec->release();  // the left-behind worker finishes on its own
  EXPECT_TRUE(quelvo::testing::wait_until(
      [&] {
        std::lock_guard lock(rec->mutex);
        return rec->lines.size() == 1;
      },
      30s));
}

}  // namespace
}  // namespace quelvo::log
