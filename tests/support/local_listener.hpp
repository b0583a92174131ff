#pragma once
// A TCP listener on 127.0.0.1 with a thread of its own: from construction it accepts on an
// ephemeral port and runs `answer` as a coroutine for each connection, on its own io_context.
// Destruction stops that io_context and joins the thread, so no `answer` runs afterwards; an
// owner whose `answer` uses the owner's state declares the listener after that state.
// `port` may be called from any thread.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <thread>

namespace quelvo::testing {

class LocalListener {
 public:
  using Answer = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;

  explicit LocalListener(Answer answer);
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  std::uint16_t port() const noexcept { return port_; }

 private:
  boost::asio::awaitable<void> accept_loop();

  Answer answer_;
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace quelvo::testing
