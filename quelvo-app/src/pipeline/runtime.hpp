#pragma once
// The async runtime of the engine and of the chat dump: one Asio io_context driven by two
// worker threads named "quelvo-net". The thread that builds it owns it; any thread may post
// to its executor. Destroying it stops the workers, joins them and drops every task still
// spawned on it.
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "error.hpp"

namespace quelvo::pipeline {

inline constexpr int NET_WORKER_THREADS = 2;

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& context() noexcept { return io_; }
  boost::asio::io_context::executor_type executor() noexcept { return io_.get_executor(); }

  // Starts the workers; throws std::system_error when a thread cannot be started.
  void start(int workers);

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
};

// A new runtime with NET_WORKER_THREADS running workers, or an error whose context says that
// the Boost.Asio runtime was being built.
app::Result<std::unique_ptr<Runtime>> build_runtime();

}  // namespace quelvo::pipeline
