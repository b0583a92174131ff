#pragma once
// A multi-threaded io_context that runs on two worker threads with the concurrency hint of one
// (as the program's runtime does) while the object lives. Owned by one test; its executor may be used from any thread.
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace quelvo::testing {

class TestRuntime {
 public:
  TestRuntime() : work_(boost::asio::make_work_guard(io_)) {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~TestRuntime() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  TestRuntime(const TestRuntime&) = delete;
  TestRuntime& operator=(const TestRuntime&) = delete;
  boost::asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  boost::asio::io_context io_{BOOST_ASIO_CONCURRENCY_HINT_1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace quelvo::testing
