#pragma once
// Runs one coroutine to its end on a fresh io_context (single-threaded), for tests.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace quelvo::testing {

template <typename T>
T run_coro(boost::asio::awaitable<T> coro) {
  boost::asio::io_context ioc;
  auto result = boost::asio::co_spawn(ioc, std::move(coro), boost::asio::use_future);
  ioc.run();
  return result.get();
}

}  // namespace quelvo::testing
