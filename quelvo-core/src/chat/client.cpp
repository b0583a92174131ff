#include "chat/client.hpp"

#include <algorithm>
#include <expected>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "log/log.hpp"
#include "sync/task.hpp"

namespace quelvo::chat {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The TCP layer under a relay connection. It differs from beast::tcp_stream only in how a
// failing connection ends: on a protocol error (text that is not UTF-8, a reserved opcode, an
// oversized frame) or after the relay's Close frame, the WebSocket layer tears the connection
// down by shutting down its sending side and then reading until the relay ends the stream, with
// no time limit. A relay that keeps its socket open and says nothing would hold the read (and
// the task) there for good. Here the teardown closes the socket at once.
//
// Besides, every write has a deadline. The WebSocket layer answers each Ping inside the read,
// and the read goes on only once the Pong is written; a relay that floods Pings and never
// reads would fill the socket and then hold the read, with the connection still up, for good.
// A write that has not gone through when its deadline passes closes the socket and fails with
// `beast::error::timeout`, and so does the read that waits on it. Reads have no deadline: a
// quiet relay keeps its connection. The WebSocket layer runs one write at a time, which the
// single deadline relies on. Used on the task's strand only.
class RelayTcpStream : public beast::tcp_stream {
 public:
  RelayTcpStream(const asio::any_io_executor& executor, std::chrono::milliseconds write_timeout)
      : beast::tcp_stream(executor), deadline_(std::make_shared<Deadline>(executor, socket())),
        write_timeout_(write_timeout) {}

  // Hides the base's: the WebSocket layer calls it on this type.
  template <typename ConstBuffers, typename WriteToken>
  auto async_write_some(const ConstBuffers& buffers, WriteToken&& token) {
    return asio::async_compose<WriteToken, void(boost::system::error_code, std::size_t)>(
        BoundedWrite<ConstBuffers>{*this, buffers}, token, *this);
  }

 private:
  // Shared with the timer's handler, which holds it weakly: a handler that runs after the
  // stream is gone finds nothing.
  struct Deadline {
    Deadline(const asio::any_io_executor& executor, tcp::socket& s) : timer(executor), socket(s) {}
    asio::steady_timer timer;
    tcp::socket& socket;
    std::uint64_t write = 0;  // the write the timer is for; a stale expiry sees another
    bool expired = false;
  };

  template <typename ConstBuffers>
  struct BoundedWrite {
    RelayTcpStream& stream;
    ConstBuffers buffers;
    std::uint64_t write = 0;
    bool started = false;

    template <typename Self>
    void operator()(Self& self, boost::system::error_code ec = {}, std::size_t written = 0) {
      if (!started) {
        started = true;
        write = stream.arm();
        stream.beast::tcp_stream::async_write_some(buffers, std::move(self));
        return;
      }
      if (stream.disarm(write)) ec = beast::error::timeout;
      self.complete(ec, written);
    }
  };

  std::uint64_t arm() {
    Deadline& d = *deadline_;
    const std::uint64_t write = ++d.write;
    d.expired = false;
    d.timer.expires_after(write_timeout_);
    d.timer.async_wait([weak = std::weak_ptr<Deadline>(deadline_), write](boost::system::error_code ec) {
      const auto d = weak.lock();
      if (ec || !d || d->write != write) return;
      d->expired = true;
      boost::system::error_code ignored;
      d->socket.close(ignored);  // the write, and the read behind it, fail at once
    });
    return write;
  }

  // Whether the deadline of `write` passed before it completed.
  bool disarm(std::uint64_t write) {
    Deadline& d = *deadline_;
    const bool expired = d.expired && d.write == write;
    ++d.write;  // an expiry already queued is stale now
    d.timer.cancel();
    return expired;
  }

  std::shared_ptr<Deadline> deadline_;
  std::chrono::milliseconds write_timeout_;
};

// Found by the WebSocket layer through argument-dependent lookup, as a better match than the one
// for every basic_stream. (The task uses only asynchronous operations, so there is no blocking
// form.)
template <typename TeardownHandler>
void async_teardown(beast::role_type, RelayTcpStream& stream, TeardownHandler&& handler) {
  boost::system::error_code ec;
  stream.socket().close(ec);
  // Completes like any asynchronous operation: never inside the call that started it.
  asio::post(stream.get_executor(), beast::bind_front_handler(std::forward<TeardownHandler>(handler), ec));
}

using WsStream = websocket::stream<RelayTcpStream>;

constexpr std::string_view LOG_TARGET = "quelvo_core::chat::client";
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

// The owner's abort reaches an operation of many steps only at a step that is waiting. The
// WebSocket read is one (a socket read, then a Pong written for each Ping, and so on), and so
// is the handshake; a step that completes at once (data already there, room to write) leaves
// nothing waiting, and an abort that comes then is lost: the read goes on with its next step,
// answering a relay's Pings for as long as they come, or waiting on a relay that says nothing
// or takes no write. So while the task waits on its connection, the abort closes the socket
// instead: the step waiting fails at once, and so does every step after it. The operation
// awaited meanwhile takes no abort of its own (`abort_closes`), which would replace this one.
// Lives in the task's coroutine frame, on the task's strand, where the abort is delivered; a
// task spawned without a way to abort it (no cancellation slot) is left as it is.
class AbortClosesSocket {
 public:
  AbortClosesSocket(asio::cancellation_state state, tcp::socket& socket) : slot_(state.slot()) {
    if (state.cancelled() != asio::cancellation_type::none) close(socket);
    else if (slot_.is_connected()) slot_.assign([&socket](asio::cancellation_type) { close(socket); });
  }
  ~AbortClosesSocket() {
    if (slot_.is_connected()) slot_.clear();
  }
  AbortClosesSocket(const AbortClosesSocket&) = delete;
  AbortClosesSocket& operator=(const AbortClosesSocket&) = delete;

 private:
  static void close(tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.close(ignored);
  }
  asio::cancellation_slot slot_;
};

auto abort_closes() { return asio::bind_cancellation_slot(asio::cancellation_slot(), tuple_awaitable); }

asio::awaitable<boost::system::error_code> handshake(WsStream& ws, const std::string& host, const std::string& target) {
  const AbortClosesSocket on_abort(co_await asio::this_coro::cancellation_state, beast::get_lowest_layer(ws).socket());
  auto [ec] = co_await ws.async_handshake(host, target, abort_closes());
  co_return ec;
}

// The next message into `buffer`: its error and size.
asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read_message(WsStream& ws,
                                                                                beast::flat_buffer& buffer) {
  const AbortClosesSocket on_abort(co_await asio::this_coro::cancellation_state, beast::get_lowest_layer(ws).socket());
  co_return co_await ws.async_read(buffer, abort_closes());
}

std::string describe(const boost::system::error_code& ec) { return ec.message(); }

// The TCP connection and the opening handshake to `url`, within the connect timeout together;
// every write of the connection within the write timeout.
asio::awaitable<std::expected<std::unique_ptr<WsStream>, std::string>> connect(const url::Url& url,
                                                                                const ClientTiming& timing) {
  using Result = std::expected<std::unique_ptr<WsStream>, std::string>;
  if (url.scheme != "ws") co_return Result(std::unexpect, "unsupported URL scheme: " + url.scheme);
  if (!url.host || url.host->text.empty()) co_return Result(std::unexpect, "the URL names no host");
  const std::uint16_t port = url.port.value_or(url::default_port("ws").value_or(80));
  std::string host = url.host->text;
  if (url.host->kind == url::HostKind::Ipv6 && host.size() >= 2) host = host.substr(1, host.size() - 2);
  std::string host_header = url.host->text;
  if (url.port) host_header += ":" + std::to_string(*url.port);
  std::string target = url.pathname() + url.search();
  if (target.empty()) target = "/";

  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  auto [rec, endpoints] = co_await resolver.async_resolve(host, std::to_string(port), tuple_awaitable);
  if (rec) co_return Result(std::unexpect, describe(rec));
  if (endpoints.empty()) co_return Result(std::unexpect, "the host resolves to no address");

  auto ws = std::make_unique<WsStream>(executor, timing.write_timeout);
  auto& tcp_stream = beast::get_lowest_layer(*ws);
  tcp_stream.expires_after(timing.connect_timeout);
  auto [cec, endpoint] = co_await tcp_stream.async_connect(endpoints, tuple_awaitable);
  if (cec) co_return Result(std::unexpect, describe(cec));
  boost::system::error_code nec;
  tcp_stream.socket().set_option(tcp::no_delay(true), nec);
  if (nec) co_return Result(std::unexpect, describe(nec));

  ws->read_message_max(MAX_WS_MESSAGE_BYTES);  // also bounds every frame: a frame is part of a message
  ws->write_buffer_bytes(WS_BUFFER_BYTES);
  ws->auto_fragment(false);
  // The connection has no idle limit and sends no pings of its own; the handshake is bounded by
  // the TCP stream's deadline above, each write by its own.
  ws->set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
  // Only the standard fields go in the opening request: no User-Agent.
  ws->set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
    req.erase(beast::http::field::user_agent);
  }));
  if (const auto hec = co_await handshake(*ws, host_header, target)) co_return Result(std::unexpect, describe(hec));
  tcp_stream.expires_never();
  co_return Result(std::move(ws));
}

bool is_closed_by_peer(const boost::system::error_code& ec) { return ec == websocket::error::closed; }

}  // namespace

std::uint32_t backoff_delay(std::uint32_t attempt) noexcept {
  const std::uint32_t shift = std::min(attempt == 0 ? 0u : attempt - 1, BACKOFF_MAX_SHIFT);
  return std::min(std::uint32_t{1} << shift, BACKOFF_MAX_SECS);
}

asio::awaitable<void> run_chat_client(url::Url url, bool keep_raw, sync::Sender<ChatMsg> tx, ClientTiming timing) {
  auto executor = co_await asio::this_coro::executor;
  std::uint32_t attempt = 0;
  beast::flat_buffer buffer(WS_BUFFER_BYTES);
  buffer.reserve(WS_BUFFER_BYTES);
  while (true) {
    if (attempt != UINT32_MAX) ++attempt;
    if (!tx.send(ChatMsg{ChatMsg::Connecting{attempt}})) co_return;

    auto connection = co_await connect(url, timing);
    if (co_await sync::aborted()) co_return;
    if (!connection) {
      QUELVO_LOG(Debug, LOG_TARGET, "fallo la conexion con TikFinity", log::shown("err", connection.error()));
      if (!tx.send(ChatMsg{ChatMsg::Disconnected{std::string(CONNECT_FAILED_TEXT)}})) co_return;
    } else {
      std::unique_ptr<WsStream> ws = std::move(*connection);
      const auto connected_at = std::chrono::steady_clock::now();
      if (!tx.send(ChatMsg{ChatMsg::Connected{}})) co_return;
      std::uint32_t unreadable_streak = 0;
      std::string_view reason;
      // The relay's Close frame closes the socket as soon as it has been read: the stream would
      // first write its own Close frame, a write that a relay which no longer reads can hold.
      // The read then fails on the closed socket, and this flag tells why.
      bool close_frame_read = false;
      WsStream& stream = *ws;
      stream.control_callback([&close_frame_read, &stream](websocket::frame_type kind, beast::string_view) {
        if (kind != websocket::frame_type::close) return;
        close_frame_read = true;
        beast::get_lowest_layer(stream).close();
      });
      while (true) {
        buffer.clear();
        auto [ec, size] = co_await read_message(*ws, buffer);
        if (co_await sync::aborted()) co_return;
        if (ec) {
          if (close_frame_read || is_closed_by_peer(ec)) {
            reason = RELAY_CLOSED_TEXT;
          } else {
            QUELVO_LOG(Debug, LOG_TARGET, "error de WebSocket", log::shown("err", describe(ec)));
            reason = CONNECTION_LOST_TEXT;
          }
          break;
        }
        if (!ws->got_text()) continue;  // binary data means nothing here
        const auto data = buffer.cdata();
        auto outcome = decode_message(std::string_view(static_cast<const char*>(data.data()), data.size()), keep_raw);
        if (!outcome.is_unreadable()) {
          // The owner was told that this peer is not the relay; a readable message proves it
          // is after all, and Connected says so before anything the message carries.
          if (unreadable_streak >= NOT_TIKFINITY_STREAK && !tx.send(ChatMsg{ChatMsg::Connected{}})) co_return;
          unreadable_streak = 0;
        }
        if (auto* event = std::get_if<DecodeOutcome::Event>(&outcome.value)) {
          if (!tx.send(ChatMsg{ChatMsg::Event{std::move(event->data)}})) co_return;
        } else if (outcome.is_unreadable()) {
          if (unreadable_streak != UINT32_MAX) ++unreadable_streak;
          if (unreadable_streak == NOT_TIKFINITY_STREAK && !tx.send(ChatMsg{ChatMsg::NotTikFinity{}})) co_return;
        }
      }
      ws.reset();  // dropped at once, without waiting for a closing handshake
      if (std::chrono::steady_clock::now() - connected_at >= timing.stable_connection) attempt = 0;
      if (!tx.send(ChatMsg{ChatMsg::Disconnected{std::string(reason)}})) co_return;
    }

    const std::chrono::milliseconds asked = timing.backoff_second * backoff_delay(attempt);
    const auto pause_started = std::chrono::steady_clock::now();  // before the timer's own start
    asio::steady_timer pause(executor, asked);
    (void)co_await pause.async_wait(tuple_awaitable);
    if (co_await sync::aborted()) co_return;
    if (timing.on_pause) timing.on_pause(asked, std::chrono::steady_clock::now() - pause_started);
  }
}

}  // namespace quelvo::chat
