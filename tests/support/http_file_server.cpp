/*
 * Serves registered files over HTTP/1.1 from a LocalListener, one request per connection. `serve`
 * adds a name-to-path entry under the mutex from any thread. Each connection's `answer` runs on
 * the listener's thread: it parses the request line, looks the name up, reads the whole file into
 * memory, writes status, headers and body, then shuts the socket down. `requests()` reads an
 * atomic counter that is bumped after each reply.
 */
#include "support/http_file_server.hpp"

#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <optional>
#include <fstream>
#include <sstream>

#include "support/local_listener.hpp"

namespace quelvo::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

struct HttpFileServer::Impl {
  mutable std::mutex mutex;
  std::map<std::string, std::filesystem::path> files;
  std::atomic<std::size_t> answered{0};
  // Last, so that it stops serving before the state its answers use goes.
  LocalListener listener{[this](tcp::socket socket) { return answer(std::move(socket)); }};

  // Returns a copy of the path, so the lock is released before the file is read.
  std::optional<std::filesystem::path> find(const std::string& name) const {
    std::lock_guard lock(mutex);
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }

  asio::awaitable<void> answer(tcp::socket socket) {
    boost::system::error_code ec;
    asio::streambuf buf;
    co_await asio::async_read_until(socket, buf, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
    // A connection that closes before the blank line ending the headers gets no answer and is not
    // counted.
    if (ec) co_return;
    std::istream head(&buf);
    std::string method, target;
    head >> method >> target;
    // Drops the leading '/': a target of "/1-0.m4a" looks up "1-0.m4a".
    const std::string name = target.empty() ? "" : target.substr(1);
    std::string body;
    std::string status = "200 OK";
    if (auto path = find(name)) {
      std::ifstream in(*path, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      body = ss.str();
    } else {
      status = "404 Not Found";
    }
    std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    // HEAD gets the same Content-Length as GET, but no body.
    if (method != "HEAD") reply += body;
    co_await asio::async_write(socket, asio::buffer(reply), asio::redirect_error(asio::use_awaitable, ec));
    socket.shutdown(tcp::socket::shutdown_both, ec);
    // Counted after the write whether or not the write succeeded.
    ++answered;
  }
};

HttpFileServer::HttpFileServer() : impl_(std::make_unique<Impl>()), port_(impl_->listener.port()) {}

HttpFileServer::~HttpFileServer() = default;

std::string HttpFileServer::serve(const std::string& name, const std::filesystem::path& file) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->files[name] = file;
  }
  return url(name);
}

std::string HttpFileServer::url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::size_t HttpFileServer::requests() const { return impl_->answered.load(); }

}  // namespace quelvo::testing
