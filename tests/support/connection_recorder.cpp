/*
 * Records the first line of every connection to its LocalListener and refuses each one with a 403.
 * Each `answer` runs on the listener's thread and appends to `lines` under the mutex, and
 * `lines()` copies the vector under that same mutex, so other threads see whole entries in the
 * order they were recorded.
 */
#include "support/connection_recorder.hpp"

#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <istream>
#include <mutex>

#include "support/local_listener.hpp"

namespace quelvo::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

struct ConnectionRecorder::Impl {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
  // Last, so that it stops serving before the state its answers use goes.
  LocalListener listener{[this](tcp::socket socket) { return answer(std::move(socket)); }};

  asio::awaitable<void> answer(tcp::socket socket) {
    boost::system::error_code ec;
    asio::streambuf buf;
    // A peer that stays silent for 5 seconds has its socket closed by this timer, which fails the
    // read, so that connection is still recorded, as an empty line.
    asio::steady_timer give_up(socket.get_executor());
    give_up.expires_after(std::chrono::seconds(5));
    give_up.async_wait([&socket](boost::system::error_code e) {
      if (!e) socket.close();
    });
    co_await asio::async_read_until(socket, buf, "\r\n", asio::redirect_error(asio::use_awaitable, ec));
    // Cancelled once the read ends, so the timer cannot close the socket while the reply is being
    // written.
    give_up.cancel();
    std::string line;
    if (!ec) {
      std::istream in(&buf);
      std::getline(in, line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    }
    // Only the timer closes the socket here; if it did, there is no one left to answer.
    if (!socket.is_open()) co_return;
    const std::string reply = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(reply), asio::redirect_error(asio::use_awaitable, ec));
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
};

ConnectionRecorder::ConnectionRecorder() : impl_(std::make_unique<Impl>()), port_(impl_->listener.port()) {}

ConnectionRecorder::~ConnectionRecorder() = default;

std::string ConnectionRecorder::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ConnectionRecorder::lines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lines;
}

}  // namespace quelvo::testing
