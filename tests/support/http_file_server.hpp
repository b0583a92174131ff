#pragma once
// A tiny HTTP/1.1 file server on 127.0.0.1 for tests: GET and HEAD of the files it was given,
// one request per connection. It listens on an ephemeral port from construction and stops
// (closing every connection) when the object goes. Its own thread serves; `serve` and `url`
// may be called from any thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quelvo::testing {

class HttpFileServer {
 public:
  HttpFileServer();
  ~HttpFileServer();
  HttpFileServer(const HttpFileServer&) = delete;
  HttpFileServer& operator=(const HttpFileServer&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  // Serves `file` (read at each request) under /<name>; gives its address.
  std::string serve(const std::string& name, const std::filesystem::path& file);
  // The address of /<name>, served or not (an unknown name answers 404).
  std::string url(const std::string& name) const;
  // How many requests have been answered.
  std::size_t requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace quelvo::testing
