#include "pipeline/runtime.hpp"

#include <exception>
#include <system_error>

#include "platform/thread_name.hpp"

namespace quelvo::pipeline {

Runtime::Runtime() : io_(NET_WORKER_THREADS), work_(boost::asio::make_work_guard(io_)) {}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  // io_'s destructor then destroys the handlers still queued, and with them the coroutine
  // frames of tasks that outlived their owner.
}

void Runtime::start(int workers) {
  for (int i = 0; i < workers; ++i) {
    workers_.emplace_back([this] {
      platform::set_current_thread_name("quelvo-net");
      for (;;) {
        try {
          io_.run();
          return;
        } catch (...) {
          // A task that throws out of its handler must not take the worker with it.
        }
      }
    });
  }
}

app::Result<std::unique_ptr<Runtime>> build_runtime() {
  try {
    auto rt = std::make_unique<Runtime>();
    rt->start(NET_WORKER_THREADS);
    return rt;
  } catch (const std::exception& e) {
    return std::unexpected(app::Error(e.what()).context("no se pudo construir el runtime asíncrono de Boost.Asio"));
  }
}

}  // namespace quelvo::pipeline
