#include "support/local_listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace quelvo::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

LocalListener::LocalListener(Answer answer) : answer_(std::move(answer)) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  // Spawned before the thread starts, so run() finds work and does not return at once.
  asio::co_spawn(ioc_, accept_loop(), asio::detached);
  thread_ = std::thread([this] { ioc_.run(); });
}

LocalListener::~LocalListener() {
  ioc_.stop();
  thread_.join();
}

asio::awaitable<void> LocalListener::accept_loop() {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    asio::co_spawn(ioc_, answer_(std::move(socket)), asio::detached);
  }
}

}  // namespace quelvo::testing
