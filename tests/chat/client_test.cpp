#include "chat/client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "log/capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_runtime.hpp"
#include "sync/task.hpp"

namespace quelvo::chat {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using Ws = websocket::stream<tcp::socket>;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

using Runtime = quelvo::testing::TestRuntime;

// A relay stand-in on 127.0.0.1 (ephemeral port), on a thread of its own. Each accepted
// connection runs the script (WebSocket, after the opening handshake; or raw TCP), with its
// index (0 for the first connection).
class Relay {
 public:
  using WsScript = std::function<asio::awaitable<void>(Ws&, int)>;
  using RawScript = std::function<asio::awaitable<void>(tcp::socket&)>;

  // With `receive_buffer`, every accepted socket gets that small a receive buffer, so that
  // what the client sends and the script does not read fills the socket soon.
  explicit Relay(WsScript script, std::optional<int> receive_buffer = {}) : ws_script_(std::move(script)) {
    start(receive_buffer);
  }
  explicit Relay(RawScript script) : raw_script_(std::move(script)) { start({}); }
  ~Relay() {
    io_.stop();
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  url::Url url(std::string_view path = "/") const {
    return url::parse("ws://127.0.0.1:" + std::to_string(port_) + std::string(path)).value();
  }
  // The opening request of the first connection, once received.
  std::optional<http::request<http::empty_body>> first_request() {
    std::lock_guard lock(mutex_);
    return first_request_;
  }

 private:
  void start(std::optional<int> receive_buffer) {
    acceptor_.open(tcp::v4());
    // Set on the listening socket, before the handshake fixes the window: accepted sockets inherit it.
    if (receive_buffer) acceptor_.set_option(asio::socket_base::receive_buffer_size(*receive_buffer));
    acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }

  asio::awaitable<void> accept_loop() {
    for (int index = 0;; ++index) {
      auto [ec, socket] = co_await acceptor_.async_accept(tuple_awaitable);
      if (ec) co_return;
      asio::co_spawn(io_, serve(std::move(socket), index), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket, int index) {
    try {
      if (raw_script_) {
        co_await raw_script_(socket);
        co_return;
      }
      beast::flat_buffer buffer;
      http::request<http::empty_body> request;
      co_await http::async_read(socket, buffer, request, asio::use_awaitable);
      {
        std::lock_guard lock(mutex_);
        if (!first_request_) first_request_ = request;
      }
      Ws ws(std::move(socket));
      co_await ws.async_accept(request, asio::use_awaitable);
      co_await ws_script_(ws, index);
    } catch (const std::exception&) {
      // The client went away: this connection is over.
    }
  }

  WsScript ws_script_;
  RawScript raw_script_;
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::optional<http::request<http::empty_body>> first_request_;
};

asio::awaitable<void> send_text(Ws& ws, std::string_view text) {
  ws.text(true);
  co_await ws.async_write(asio::buffer(text.data(), text.size()), asio::use_awaitable);
}

// Waits until the client goes away (or sends something).
asio::awaitable<boost::system::error_code> read_until_gone(Ws& ws) {
  beast::flat_buffer buffer;
  while (true) {
    auto [ec, n] = co_await ws.async_read(buffer, tuple_awaitable);
    if (ec) co_return ec;
    buffer.clear();
  }
}

std::string chat_event(std::string_view comment) {
  return R"({"event":"chat","data":{"comment":")" + std::string(comment) + R"(","uniqueId":"ana"}})";
}

// A ChatMsg in a comparable form.
std::string shown(const ChatMsg& m) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ChatMsg::Connecting>) return "Connecting " + std::to_string(v.attempt);
        else if constexpr (std::is_same_v<V, ChatMsg::Connected>) return "Connected";
        else if constexpr (std::is_same_v<V, ChatMsg::Event>) return "Event " + v.data->comment;
        else if constexpr (std::is_same_v<V, ChatMsg::Disconnected>) return "Disconnected " + v.reason;
        else return "NotTikFinity";
      },
      m.value);
}

const std::string CONNECTING_1 = "Connecting 1";
const std::string FAILED = "Disconnected " + std::string(CONNECT_FAILED_TEXT);
const std::string CLOSED = "Disconnected " + std::string(RELAY_CLOSED_TEXT);
const std::string LOST = "Disconnected " + std::string(CONNECTION_LOST_TEXT);

// The next `n` messages as text ("timeout" in place of a missing one).
std::vector<std::string> take(sync::Receiver<ChatMsg>& rx, std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    auto m = rx.recv_for(30s);
    out.push_back(m ? shown(*m) : "timeout");
  }
  return out;
}

// A shortened timing; the pause observer stays empty.
ClientTiming timing(std::chrono::milliseconds backoff_second, std::chrono::milliseconds stable_connection,
                    std::chrono::milliseconds connect_timeout) {
  ClientTiming t;
  t.backoff_second = backoff_second;
  t.stable_connection = stable_connection;
  t.connect_timeout = connect_timeout;
  return t;
}

// Quick back-off; the stable time long enough that no connection in a test counts as stable,
// and a bound on connecting that no busy machine reaches.
const ClientTiming FAST = timing(10ms, 1h, 30s);

struct Client {
  Client(Runtime& rt, url::Url url, ClientTiming timing = FAST, bool keep_raw = false) {
    auto [t, r] = sync::channel<ChatMsg>();
    rx = std::move(r);
    task = sync::spawn_task(rt.executor(), run_chat_client(std::move(url), keep_raw, std::move(t), timing));
  }
  sync::Receiver<ChatMsg> rx;
  sync::TaskHandle task;
};

std::uint16_t closed_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();  // closed again when `a` goes
}

TEST(BackoffDelay, DoublesUpToThirtySeconds) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 2},  {3, 4},         {4, 8},
                                                           {5, 16}, {6, 30}, {7, 30}, {17, 30}, {UINT32_MAX, 30}};
  for (auto [attempt, secs] : cases) EXPECT_EQ(backoff_delay(attempt), secs) << attempt;
}

// The pauses the task took, as its timing seam reports them.
struct Pauses {
  struct Pause {
    std::chrono::milliseconds asked;
    std::chrono::steady_clock::duration slept;
  };
  // A timing that reports every pause here.
  ClientTiming observing(ClientTiming base) {
    base.on_pause = [tx = tx](std::chrono::milliseconds asked, std::chrono::steady_clock::duration slept) {
      tx.send(Pause{asked, slept});
    };
    return base;
  }
  // The next `n` pauses asked for, in units of `unit` (0 for a missing one); each must have
  // lasted at least what was asked, which the timer guarantees however loaded the machine is.
  std::vector<long> take_units(std::size_t n, std::chrono::milliseconds unit) {
    std::vector<long> out;
    for (std::size_t i = 0; i < n; ++i) {
      auto p = rx.recv_for(30s);
      if (!p) {
        out.push_back(0);
        continue;
      }
      EXPECT_GE(p->slept, p->asked) << "pause " << i;
      out.push_back(static_cast<long>(p->asked / unit));
    }
    return out;
  }
  sync::Sender<Pause> tx;
  sync::Receiver<Pause> rx;
  Pauses() { std::tie(tx, rx) = sync::channel<Pause>(); }
};

TEST(ChatClient, RefusedConnectionsBackOff) {
  log::Capture capture;
  Runtime rt;
  const auto url = url::parse("ws://127.0.0.1:" + std::to_string(closed_port()) + "/").value();
  Pauses pauses;
  Client c(rt, url, pauses.observing(timing(5ms, 1h, 30s)));
  for (std::uint32_t attempt = 1; attempt <= 7; ++attempt) {
    EXPECT_EQ(take(c.rx, 2), (std::vector<std::string>{"Connecting " + std::to_string(attempt), FAILED}));
  }
  // One pause after each failure: backoff_delay(attempt) units, the seventh capped at 30.
  EXPECT_EQ(pauses.take_units(6, 5ms), (std::vector<long>{1, 2, 4, 8, 16, 30}));
  const auto failures = capture.find("fallo la conexion con TikFinity", "quelvo_core::chat::client");
  ASSERT_GE(failures.size(), 7u);
  EXPECT_EQ(failures[0].level, log::Level::Debug);
  EXPECT_FALSE(failures[0].field("err")->value.empty());
}

TEST(ChatClient, CloseFrameEndsTheConnectionWithItsText) {
  log::Capture capture;
  Relay relay(Relay::WsScript([](Ws& ws, int) -> asio::awaitable<void> {
    co_await send_text(ws, chat_event("!dj uno"));
    co_await ws.async_close(websocket::close_code::normal, asio::use_awaitable);
  }));
  Runtime rt;
  Client c(rt, relay.url());
  EXPECT_EQ(take(c.rx, 5), (std::vector<std::string>{CONNECTING_1, "Connected", "Event !dj uno", CLOSED,
                                                     "Connecting 2"}));
  EXPECT_FALSE(capture.contains("error de WebSocket"));
}

TEST(ChatClient, AStableConnectionResetsTheAttempts) {
  Relay relay(Relay::WsScript([](Ws& ws, int) -> asio::awaitable<void> {
    co_await ws.async_close(websocket::close_code::normal, asio::use_awaitable);
  }));
  Runtime rt;
  {
    // Every connection counts as stable: each pause is one unit and each attempt the first.
    Pauses pauses;
    Client c(rt, relay.url(), pauses.observing(timing(5ms, 0ms, 30s)));
    EXPECT_EQ(take(c.rx, 7), (std::vector<std::string>{CONNECTING_1, "Connected", CLOSED, CONNECTING_1, "Connected",
                                                       CLOSED, CONNECTING_1}));
    EXPECT_EQ(pauses.take_units(2, 5ms), (std::vector<long>{1, 1}));
  }
  {
    // None does: a successful connection alone does not reset the attempts.
    Pauses pauses;
    Client c(rt, relay.url(), pauses.observing(timing(5ms, 1h, 30s)));
    EXPECT_EQ(take(c.rx, 10), (std::vector<std::string>{CONNECTING_1, "Connected", CLOSED, "Connecting 2", "Connected",
                                                        CLOSED, "Connecting 3", "Connected", CLOSED, "Connecting 4"}));
    EXPECT_EQ(pauses.take_units(3, 5ms), (std::vector<long>{1, 2, 4}));
  }
}

TEST(ChatClient, LostConnectionIsLoggedAndReported) {
  log::Capture capture;
  Relay relay(Relay::WsScript([](Ws& ws, int) -> asio::awaitable<void> {
    co_await send_text(ws, chat_event("!dj dos"));
    // The process ends: the TCP stream closes without a closing handshake.
    beast::get_lowest_layer(ws).close();
  }));
  Runtime rt;
  Client c(rt, relay.url());
  EXPECT_EQ(take(c.rx, 5),
            (std::vector<std::string>{CONNECTING_1, "Connected", "Event !dj dos", LOST, "Connecting 2"}));
  const auto errors = capture.find("error de WebSocket", "quelvo_core::chat::client");
  ASSERT_GE(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, log::Level::Debug);
  EXPECT_NE(errors[0].field("err"), nullptr);
}

TEST(ChatClient, MessagesUpTo64KiBAreReadLargerOnesEndTheConnection) {
  log::Capture capture;
  // A chat event of exactly 65,536 bytes, then one of 65,537.
  auto sized = [](std::size_t total) {
    const std::string shell = chat_event("");
    return chat_event(std::string(total - shell.size(), 'a'));
  };
  Relay relay(Relay::WsScript([&](Ws& ws, int index) -> asio::awaitable<void> {
    if (index > 0) co_return;
    co_await send_text(ws, sized(65'536));
    co_await send_text(ws, chat_event("!dj siguiente"));
    co_await send_text(ws, sized(65'537));
    (void)co_await read_until_gone(ws);
  }));
  Runtime rt;
  Client c(rt, relay.url());
  auto got = take(c.rx, 5);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], CONNECTING_1);
  EXPECT_EQ(got[1], "Connected");
  EXPECT_EQ(got[2].size(), std::string("Event ").size() + 65'536 - chat_event("").size());
  EXPECT_EQ(got[3], "Event !dj siguiente");
  EXPECT_EQ(got[4], LOST);
  EXPECT_TRUE(capture.wait_for("error de WebSocket", 30s));
}

TEST(ChatClient, TenUnreadableTextsInARowMeanNotTikFinity) {
  Relay relay(Relay::WsScript([](Ws& ws, int index) -> asio::awaitable<void> {
    auto unreadable = [&](int n) -> asio::awaitable<void> {
      for (int i = 0; i < n; ++i) {
        co_await send_text(ws, "no es json");
        // Pings, pongs and binary data between them neither break nor extend the streak.
        co_await ws.async_ping({}, asio::use_awaitable);
        co_await ws.async_pong({}, asio::use_awaitable);
        ws.binary(true);
        co_await ws.async_write(asio::buffer("\x01\x02", 2), asio::use_awaitable);
      }
    };
    if (index == 0) {
      co_await unreadable(11);  // one NotTikFinity, the eleventh sends nothing
      co_await send_text(ws, R"({"event":"like","data":{}})");  // a relay envelope resets the streak
      co_await unreadable(10);
      co_await send_text(ws, chat_event("!dj fin"));
      co_await ws.async_close(websocket::close_code::normal, asio::use_awaitable);
    } else {
      co_await unreadable(9);  // a new connection starts from zero
      co_await send_text(ws, chat_event("!dj otra"));
      co_await ws.async_close(websocket::close_code::normal, asio::use_awaitable);
    }
  }));
  Runtime rt;
  Client c(rt, relay.url());
  // After each NotTikFinity, the first readable message (any relay envelope) says Connected
  // again, ahead of what it carries.
  EXPECT_EQ(take(c.rx, 12),
            (std::vector<std::string>{CONNECTING_1, "Connected", "NotTikFinity", "Connected", "NotTikFinity",
                                      "Connected", "Event !dj fin", CLOSED, "Connecting 2", "Connected",
                                      "Event !dj otra", CLOSED}));
}

// Pings of 125 bytes each (unmasked, as a server sends them), a thousand at a time, until the
// client goes; what it sends back is never read. `sent` counts the bytes written.
asio::awaitable<void> flood_pings(Ws& ws, std::atomic<std::size_t>& sent) {
  std::vector<unsigned char> pings;
  for (int i = 0; i < 1000; ++i) {
    pings.insert(pings.end(), {0x89, 125});
    pings.insert(pings.end(), 125, 'p');
  }
  while (true) {
    auto [ec, n] = co_await asio::async_write(ws.next_layer(), asio::buffer(pings), tuple_awaitable);
    sent += n;
    if (ec) co_return;
  }
}

// A relay that floods Pings and never reads: the client's Pongs fill the socket until a write
// no longer goes through, and then the reads stop too. The write's deadline drops the
// connection like any other loss, and the next connection answers Pings as before.
TEST(ChatClient, APeerThatTakesNoWritesIsDroppedAtTheWriteDeadline) {
  log::Capture capture;
  std::atomic<std::size_t> sent{0};
  Relay relay(
      Relay::WsScript([&sent](Ws& ws, int index) -> asio::awaitable<void> {
        if (index == 0) co_return co_await flood_pings(ws, sent);
        co_await ws.async_ping({}, asio::use_awaitable);
        co_await send_text(ws, chat_event("!dj sigue"));
        (void)co_await read_until_gone(ws);
      }),
      1024);
  Runtime rt;
  ClientTiming t = FAST;
  t.write_timeout = 200ms;
  Client c(rt, relay.url(), t);
  EXPECT_EQ(take(c.rx, 6), (std::vector<std::string>{CONNECTING_1, "Connected", LOST, "Connecting 2", "Connected",
                                                     "Event !dj sigue"}));
  const auto errors = capture.find("error de WebSocket", "quelvo_core::chat::client");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_FALSE(errors[0].field("err")->value.empty());
}

// The owner's abort reaches a task whose Pong write is held, without waiting for the deadline.
TEST(ChatClient, AbortWhileAWriteIsHeld) {
  std::atomic<std::size_t> sent{0};
  Relay relay(Relay::WsScript([&sent](Ws& ws, int) -> asio::awaitable<void> { co_await flood_pings(ws, sent); }),
              1024);
  Runtime rt;
  ClientTiming t = FAST;
  t.write_timeout = std::chrono::hours(1);
  Client c(rt, relay.url(), t);
  EXPECT_EQ(take(c.rx, 2), (std::vector<std::string>{CONNECTING_1, "Connected"}));
  // The client has stopped reading, held in a Pong write, once the flood makes no progress for
  // three seconds. A busy machine can also stall the flood that long while the client still
  // reads: the abort must end the task then too (as in the Ping flood below).
  std::size_t last = 0;
  auto still_since = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const std::size_t now = sent.load();
        if (now != last || now == 0) {
          last = now;
          still_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - still_since >= 3s;
      },
      30s));
  c.task.abort();
  EXPECT_TRUE(testing::wait_until([&] { return c.task.is_finished(); }, 30s)) << "the abort was lost";
}

// Reads and drops whatever the client sends, until it goes; `taken` counts the bytes.
asio::awaitable<void> take_everything(tcp::socket& s, std::atomic<std::size_t>& taken) {
  std::vector<char> buffer(65'536);
  while (true) {
    auto [ec, n] = co_await s.async_read_some(asio::buffer(buffer), tuple_awaitable);
    taken += n;
    if (ec) co_return;
  }
}

// A relay that floods Pings and takes every Pong keeps the client inside one read, whose steps
// (a socket read, a Pong written) each complete at once: the owner's abort comes between two
// of them, and must still end the task.
TEST(ChatClient, AbortWhileAnsweringAPingFlood) {
  std::atomic<std::size_t> sent{0}, answered{0};
  Relay relay(Relay::WsScript([&](Ws& ws, int) -> asio::awaitable<void> {
    co_await (flood_pings(ws, sent) && take_everything(ws.next_layer(), answered));
  }));
  Runtime rt;
  ClientTiming t = FAST;
  t.write_timeout = std::chrono::hours(1);
  Client c(rt, relay.url(), t);
  EXPECT_EQ(take(c.rx, 2), (std::vector<std::string>{CONNECTING_1, "Connected"}));
  // Some ten thousand Pongs (131 bytes each): the client is busy answering.
  ASSERT_TRUE(testing::wait_until([&] { return answered.load() >= 1'300'000; }, 60s));
  c.task.abort();
  EXPECT_TRUE(testing::wait_until([&] { return c.task.is_finished(); }, 30s)) << "the abort was lost";
}

TEST(ChatClient, AnAnswerThatIsNotAWebSocketFailsTheAttempt) {
  log::Capture capture;
  Relay relay(Relay::RawScript([](tcp::socket& s) -> asio::awaitable<void> {
    beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    co_await http::async_read(s, buffer, request, asio::use_awaitable);
    const std::string_view answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";
    co_await asio::async_write(s, asio::buffer(answer.data(), answer.size()), asio::use_awaitable);
  }));
  Runtime rt;
  Client c(rt, relay.url());
  EXPECT_EQ(take(c.rx, 3), (std::vector<std::string>{CONNECTING_1, FAILED, "Connecting 2"}));
  EXPECT_TRUE(capture.contains("fallo la conexion con TikFinity"));
}

TEST(ChatClient, AHandshakeWithoutAnswerIsBounded) {
  Relay relay(Relay::RawScript([](tcp::socket& s) -> asio::awaitable<void> {
    asio::steady_timer t(s.get_executor(), 1h);
    (void)co_await t.async_wait(tuple_awaitable);
  }));
  Runtime rt;
  Client c(rt, relay.url(), timing(10ms, 1h, 50ms));
  EXPECT_EQ(take(c.rx, 3), (std::vector<std::string>{CONNECTING_1, FAILED, "Connecting 2"}));
}

TEST(ChatClient, OnlyTheWsSchemeConnects) {
  Relay relay(Relay::WsScript([](Ws& ws, int) -> asio::awaitable<void> { (void)co_await read_until_gone(ws); }));
  Runtime rt;
  for (const char* scheme : {"wss", "http"}) {
    auto url = url::parse(std::string(scheme) + "://127.0.0.1:" + std::to_string(relay.port()) + "/").value();
    Client c(rt, url);
    EXPECT_EQ(take(c.rx, 4), (std::vector<std::string>{CONNECTING_1, FAILED, "Connecting 2", FAILED})) << scheme;
  }
}

TEST(ChatClient, TheOpeningRequestHoldsOnlyTheStandardFields) {
  Relay relay(Relay::WsScript([](Ws& ws, int) -> asio::awaitable<void> { (void)co_await read_until_gone(ws); }));
  Runtime rt;
  Client c(rt, relay.url("/live?room=1"));
  EXPECT_EQ(take(c.rx, 2), (std::vector<std::string>{CONNECTING_1, "Connected"}));
  const auto request = relay.first_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method(), http::verb::get);
  EXPECT_EQ(request->target(), "/live?room=1");
  std::multiset<std::string> names;
  for (const auto& f : *request) names.insert(std::string(f.name_string()));
  EXPECT_EQ(names, (std::multiset<std::string>{"Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                                               "Sec-WebSocket-Version"}));
  EXPECT_EQ((*request)[http::field::host], "127.0.0.1:" + std::to_string(relay.port()));
  EXPECT_EQ((*request)[http::field::sec_websocket_version], "13");
}

TEST(ChatClient, AbortWhileConnectedSendsNothingMoreAndNoCloseFrame) {
  auto seen = sync::channel<boost::system::error_code>();
  auto& seen_rx = seen.second;
  Relay relay(Relay::WsScript([&seen](Ws& ws, int) -> asio::awaitable<void> {
    seen.first.send(co_await read_until_gone(ws));
  }));
  Runtime rt;
  {
    Client c(rt, relay.url(), FAST, true);
    EXPECT_EQ(take(c.rx, 2), (std::vector<std::string>{CONNECTING_1, "Connected"}));
    c.task.abort();
    ASSERT_TRUE(testing::wait_until([&] { return c.task.is_finished(); }, 30s));
    // The task's sender is gone with it: nothing else was queued.
    EXPECT_EQ(c.rx.recv_for(30s).error(), sync::RecvError::Closed);
    auto server_saw = seen_rx.recv_for(30s);
    ASSERT_TRUE(server_saw);
    EXPECT_NE(*server_saw, websocket::error::closed) << "a Close frame was sent";
  }
  // A task started afterwards begins again at attempt 1.
  Client again(rt, relay.url());
  EXPECT_EQ(take(again.rx, 2), (std::vector<std::string>{CONNECTING_1, "Connected"}));
}

TEST(ChatClient, AbortDuringTheHandshakeAndThePause) {
  Relay silent(Relay::RawScript([](tcp::socket& s) -> asio::awaitable<void> {
    asio::steady_timer t(s.get_executor(), 1h);
    (void)co_await t.async_wait(tuple_awaitable);
  }));
  Runtime rt;
  Client handshaking(rt, silent.url(), ClientTiming{});  // the shipped 10 s bound
  EXPECT_EQ(take(handshaking.rx, 1), std::vector{CONNECTING_1});
  handshaking.task.abort();
  ASSERT_TRUE(testing::wait_until([&] { return handshaking.task.is_finished(); }, 30s));
  EXPECT_EQ(handshaking.rx.recv_for(30s).error(), sync::RecvError::Closed);

  const auto refused = url::parse("ws://127.0.0.1:" + std::to_string(closed_port()) + "/").value();
  Client pausing(rt, refused, timing(1h, 1h, 30s));
  EXPECT_EQ(take(pausing.rx, 2), (std::vector<std::string>{CONNECTING_1, FAILED}));
  pausing.task.abort();
  ASSERT_TRUE(testing::wait_until([&] { return pausing.task.is_finished(); }, 30s));
  EXPECT_EQ(pausing.rx.recv_for(30s).error(), sync::RecvError::Closed);
}

TEST(ChatClient, ADroppedReceiverEndsTheTaskAtItsNextSend) {
  Runtime rt;
  const auto refused = url::parse("ws://127.0.0.1:" + std::to_string(closed_port()) + "/").value();
  Client c(rt, refused);
  EXPECT_EQ(take(c.rx, 1), std::vector{CONNECTING_1});
  c.rx.close();
  EXPECT_TRUE(testing::wait_until([&] { return c.task.is_finished(); }, 30s));
}

TEST(ChatClient, KeepRawCarriesTheWholeMessage) {
  const std::string text = " " + chat_event("!dj tres") + "\n";
  Relay relay(Relay::WsScript([&](Ws& ws, int) -> asio::awaitable<void> {
    co_await send_text(ws, text);
    (void)co_await read_until_gone(ws);
  }));
  Runtime rt;
  Client c(rt, relay.url(), FAST, true);
  EXPECT_EQ(take(c.rx, 2), (std::vector<std::string>{CONNECTING_1, "Connected"}));
  auto m = c.rx.recv_for(30s);
  ASSERT_TRUE(m);
  auto* event = std::get_if<ChatMsg::Event>(&m->value);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->data->raw, text);
}

// A frame the client must refuse, then a peer that keeps its socket open and never speaks
// again: the client fails the connection and drops it at once instead of waiting for the peer
// to end the closing handshake.
TEST(ChatClient, AReadFailureDropsTheConnectionEvenIfThePeerKeepsTheSocket) {
  struct Case {
    const char* what;
    std::vector<unsigned char> frame;  // unmasked, as a server sends it
  };
  const std::vector<Case> cases = {
      {"a text frame that is not UTF-8", {0x81, 0x02, 0xC3, 0x28}},
      {"a reserved opcode", {0x83, 0x00}},
      {"a header announcing 65,537 bytes", {0x81, 0x7F, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01}},
  };
  log::Capture capture;
  Relay relay(Relay::WsScript([&cases](Ws& ws, int index) -> asio::awaitable<void> {
    if (index >= static_cast<int>(cases.size())) co_return;
    const auto& frame = cases[static_cast<std::size_t>(index)].frame;
    co_await asio::async_write(ws.next_layer(), asio::buffer(frame), asio::use_awaitable);
    asio::steady_timer t(ws.get_executor(), 1h);
    (void)co_await t.async_wait(tuple_awaitable);
  }));
  Runtime rt;
  Client c(rt, relay.url());
  for (std::uint32_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(take(c.rx, 2), (std::vector<std::string>{"Connecting " + std::to_string(i + 1), "Connected"}))
        << cases[i].what;
    // Without the peer's help the loss is reported at once; a wait on the peer would hold it
    // for the peer's hour.
    auto lost = c.rx.recv_for(30s);
    EXPECT_EQ(lost ? shown(*lost) : "nothing within 30 s", LOST) << cases[i].what;
  }
  EXPECT_EQ(take(c.rx, 1), std::vector<std::string>{"Connecting 4"});
  EXPECT_GE(capture.find("error de WebSocket", "quelvo_core::chat::client").size(), cases.size());
}

TEST(ChatClient, ACloseFrameEndsTheConnectionEvenIfThePeerKeepsTheSocket) {
  Relay relay(Relay::WsScript([](Ws& ws, int index) -> asio::awaitable<void> {
    if (index > 0) co_return;
    // A Close frame (code 1000, unmasked as a server sends it), then the socket stays open.
    const unsigned char close_frame[] = {0x88, 0x02, 0x03, 0xE8};
    co_await asio::async_write(ws.next_layer(), asio::buffer(close_frame), asio::use_awaitable);
    asio::steady_timer t(ws.get_executor(), 1h);
    (void)co_await t.async_wait(tuple_awaitable);
  }));
  Runtime rt;
  Client c(rt, relay.url());
  EXPECT_EQ(take(c.rx, 4), (std::vector<std::string>{CONNECTING_1, "Connected", CLOSED, "Connecting 2"}));
}

}  // namespace
}  // namespace quelvo::chat
