#pragma once
// A listener on 127.0.0.1 that records every connection made to it and refuses it: it keeps
// the first line the peer sends (an HTTP proxy's "CONNECT host:port HTTP/1.1", or "" when the
// peer sent nothing readable in time), answers 403 and closes. As yt-dlp's proxy it shows
// every host that yt-dlp tries to reach; on a port of its own it shows whether anything came.
// Its own thread serves; `lines` may be called from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quelvo::testing {

class ConnectionRecorder {
 public:
  ConnectionRecorder();
  ~ConnectionRecorder();
  ConnectionRecorder(const ConnectionRecorder&) = delete;
  ConnectionRecorder& operator=(const ConnectionRecorder&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>".
  std::string url() const;
  // The first line of each connection so far, in order.
  std::vector<std::string> lines() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace quelvo::testing
