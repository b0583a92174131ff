#include "pipeline/runtime.hpp"

#include <exception>
#include <system_error>

#include "platform/thread_name.hpp"

namespace quelvo::pipeline {

// Both workers run the context, but with the hint of one: a worker keeps the completions that
// its own reactor run produced instead of waking the other worker to take the reactor over
// first. With the hint of two, every chat message put both workers through a sleep and a
// wake-up; now one does. Work posted from other threads (the engine's) still wakes an idle
// worker.
Runtime::Runtime() : io_(BOOST_ASIO_CONCURRENCY_HINT_1), work_(boost::asio::make_work_guard(io_)) {}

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
