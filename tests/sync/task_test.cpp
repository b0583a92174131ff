#include "sync/task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "support/temp_dir.hpp"
#include "support/test_runtime.hpp"
#include "sync/channel.hpp"

namespace quelvo::sync {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

using Runtime = quelvo::testing::TestRuntime;

asio::awaitable<void> sleeper(Sender<std::string> tx) {
  tx.send("start");
  asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
  (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (co_await aborted()) co_return;
  tx.send("after");
}

TEST(Task, AbortStopsAWaitAndNothingIsSentAfter) {
  Runtime rt;
  auto [tx, rx] = channel<std::string>();
  auto handle = spawn_task(rt.executor(), sleeper(tx));
  ASSERT_EQ(rx.recv_for(30s).value(), "start");
  EXPECT_FALSE(handle.is_finished());
  handle.abort();
  ASSERT_TRUE(testing::wait_until([&] { return handle.is_finished(); }, 30s));
  tx = Sender<std::string>();
  EXPECT_EQ(rx.recv_for(30s).error(), RecvError::Closed);
  handle.abort();  // harmless once finished
}

TEST(Task, AbortBeforeTheTaskRanAndDroppingTheHandle) {
  Runtime rt;
  auto [tx, rx] = channel<std::string>();
  {
    auto handle = spawn_task(rt.executor(), sleeper(tx));
    handle.abort();
    // The task still starts, then stops at its first wait.
  }
  auto second = std::make_unique<TaskHandle>(spawn_task(rt.executor(), sleeper(tx)));
  ASSERT_EQ(rx.recv_for(30s).value(), "start");
  ASSERT_EQ(rx.recv_for(30s).value(), "start");
  second.reset();  // the destructor aborts
  tx = Sender<std::string>();
  EXPECT_EQ(rx.recv_for(30s).error(), RecvError::Closed);
}

asio::awaitable<void> quick(Sender<std::string> tx) {
  tx.send("done");
  co_return;
}

TEST(Task, ATaskThatReturnsIsFinished) {
  Runtime rt;
  auto [tx, rx] = channel<std::string>();
  auto handle = spawn_task(rt.executor(), quick(tx));
  ASSERT_EQ(rx.recv_for(30s).value(), "done");
  EXPECT_TRUE(testing::wait_until([&] { return handle.is_finished(); }, 30s));
}

// Beast's WebSocket read honours the per-operation (slot) form of cancellation: an abort while
// the task waits for the next message ends the read with operation_aborted, without closing
// the socket from outside.
asio::awaitable<void> serve_one(tcp::acceptor& acceptor) {
  auto socket = co_await acceptor.async_accept(asio::use_awaitable);
  websocket::stream<tcp::socket> ws(std::move(socket));
  co_await ws.async_accept(asio::use_awaitable);
  boost::beast::flat_buffer buffer;
  (void)co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> read_one(tcp::endpoint at, Sender<std::string> tx) {
  websocket::stream<tcp::socket> ws(co_await asio::this_coro::executor);
  co_await ws.next_layer().async_connect(at, asio::use_awaitable);
  co_await ws.async_handshake("127.0.0.1", "/", asio::use_awaitable);
  tx.send("open");
  boost::beast::flat_buffer buffer;
  auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
  tx.send(ec == asio::error::operation_aborted ? "aborted" : "other: " + ec.message());
}

TEST(Task, AbortReachesAWebSocketRead) {
  Runtime rt;
  tcp::acceptor acceptor(rt.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::co_spawn(acceptor.get_executor(), serve_one(acceptor), asio::detached);
  auto [tx, rx] = channel<std::string>();
  auto handle = spawn_task(rt.executor(), read_one(acceptor.local_endpoint(), tx));
  ASSERT_EQ(rx.recv_for(30s).value(), "open");
  handle.abort();
  EXPECT_EQ(rx.recv_for(30s).value(), "aborted");
  EXPECT_TRUE(testing::wait_until([&] { return handle.is_finished(); }, 30s));
}

}  // namespace
}  // namespace quelvo::sync
