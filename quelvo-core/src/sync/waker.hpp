#pragma once
// Waker: lets one thread sleep until any of several channels has news.
// `wake` may be called from any thread; `wait`/`wait_for` by the one owning thread.
// A wake that comes before the wait is not lost: the next wait returns at once.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quelvo::sync {

class Waker {
 public:
  void wake() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return signalled_; });
    signalled_ = false;
  }
  // True when woken, false on time-out.
  template <typename Rep, typename Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    const bool woke = cv_.wait_for(lock, timeout, [&] { return signalled_; });
    signalled_ = false;
    return woke;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace quelvo::sync
