// The whole chat path at the relay's pace, as the program runs it: a WebSocket relay on
// 127.0.0.1 sends chat comments at 300 a second to the real chat client task on a two-thread
// runtime ("quelvo-net"), the real engine handles them on its own thread ("quelvo-engine") with
// the program's logging installed (the file through the log worker "quelvo-log", the console to
// /dev/null). The queue is full, so every comment is refused with a notice and a log line.
//
// Reported per comment, from each thread's own CPU clock: net_us (read, decode, channel send),
// engine_us (wake-up, rules, notice, log line, repaint), log_us (the worker's file write), their
// sum and the share of one core at 300 a second; and how often each thread went to sleep per
// comment (every sleep is a wake-up too, which costs more here than the work itself). The
// repaint callback only counts: the window's own cost is not in these figures.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "engine/engine.hpp"
#include "program_logging.hpp"
#include "platform/thread_name.hpp"
#include "sync/task.hpp"

namespace {

using namespace quelvo;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr int RATE_PER_SECOND = 300;
constexpr int MEASURED_COMMENTS = 600;

std::string chat_message(std::string_view unique_id, int i) {
  return fmt::format(
      R"({{"event":"chat","data":{{"comment":"!dj artista canción {}","userId":"70{}","uniqueId":"{}",)"
      R"("nickname":"Viewer \u2728 {}","profilePictureUrl":"https://p16-sign.tiktokcdn.com/avatar/{}.webp?)"
      R"(x-expires=1700000000&x-signature=abc%2Fdef","followRole":{},"isModerator":false,"isNewGifter":false,)"
      R"("isSubscriber":false,"topGifterRank":null,"userBadges":[{{"type":"privilege","name":"Level {}"}}],)"
      R"("userDetails":{{"createTime":"0","bioDescription":"Música, juegos y más"}},"msgId":"7{}","isHost":false}}}})",
      i, 1000000 + i, unique_id, i, 424242 + i, i % 3, i % 50, 900000 + i);
}

struct ThreadUse {
  std::uint64_t cpu_ns = 0;
  std::uint64_t switches = 0;  // voluntary: each one a sleep and a wake-up
};

// CPU time and sleeps of every thread of this process, summed by thread name.
std::map<std::string, ThreadUse> use_by_thread_name() {
  std::map<std::string, ThreadUse> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::ifstream sched(task.path() / "schedstat");
    std::ifstream status(task.path() / "status");
    std::string name;
    std::uint64_t ns = 0;
    if (!std::getline(comm, name) || !(sched >> ns)) continue;
    std::uint64_t switches = 0;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) switches = std::stoull(line.substr(24));
    out[name].cpu_ns += ns;
    out[name].switches += switches;
  }
  return out;
}

// The relay stand-in: fills the queue with `prefill` comments from distinct viewers at once,
// waits for `go`, then sends `measured` comments from further distinct viewers at the given rate.
class PacedRelay {
 public:
  PacedRelay(int prefill, int measured) : prefill_(prefill), measured_(measured) {
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, serve(), asio::detached);
    thread_ = std::thread([this] {
      platform::set_current_thread_name("bench-relay");
      io_.run();
    });
  }
  ~PacedRelay() {
    io_.stop();
    thread_.join();
  }
  std::string url() const { return fmt::format("ws://127.0.0.1:{}/", port_); }
  void go() { go_.store(true); }
  bool finished() const { return finished_.load(); }

 private:
  asio::awaitable<void> serve() {
    try {
      auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
      websocket::stream<tcp::socket> ws(std::move(socket));
      co_await ws.async_accept(asio::use_awaitable);
      ws.text(true);
      for (int i = 0; i < prefill_; ++i) {
        const std::string m = chat_message(fmt::format("prefill_{}", i), i);
        co_await ws.async_write(asio::buffer(m), asio::use_awaitable);
      }
      asio::steady_timer timer(io_);
      while (!go_.load()) {
        timer.expires_after(1ms);
        co_await timer.async_wait(asio::use_awaitable);
      }
      const auto period = std::chrono::nanoseconds(1'000'000'000 / RATE_PER_SECOND);
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < measured_; ++i) {
        timer.expires_at(start + period * i);
        co_await timer.async_wait(asio::use_awaitable);
        const std::string m = chat_message(fmt::format("viewer_{}", i), i);
        co_await ws.async_write(asio::buffer(m), asio::use_awaitable);
      }
      finished_.store(true);
      timer.expires_after(std::chrono::hours(1));
      co_await timer.async_wait(asio::use_awaitable);  // keeps the connection open until stopped
    } catch (const std::exception&) {
    }
  }

  int prefill_;
  int measured_;
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> go_{false};
  std::atomic<bool> finished_{false};
};

class ChatTaskHandle final : public engine::ChatTask {
 public:
  explicit ChatTaskHandle(sync::TaskHandle h) : h_(std::move(h)) {}
  void abort() override { h_.abort(); }

 private:
  sync::TaskHandle h_;
};

bool wait_until(auto done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void BM_ChatPathRefusedAt300PerSecond(benchmark::State& state) {
  bench::install_program_logging();
  const int queue_len = static_cast<int>(state.range(0));
  std::map<std::string, ThreadUse> spent;
  std::int64_t comments = 0;
  for (auto _ : state) {
    PacedRelay relay(queue_len, MEASURED_COMMENTS);

    asio::io_context net(static_cast<int>(state.range(1)));
    auto work = asio::make_work_guard(net);
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i)
      workers.emplace_back([&net] {
        platform::set_current_thread_name("quelvo-net");
        net.run();
      });

    config::Config cfg;
    cfg.chat.ws_url = relay.url();
    cfg.limits.max_queue = static_cast<std::size_t>(queue_len);
    engine::EnginePorts ports;
    ports.start_chat = [ex = net.get_executor()](url::Url u, sync::Sender<chat::ChatMsg> tx) {
      return std::make_unique<ChatTaskHandle>(sync::spawn_task(ex, chat::run_chat_client(std::move(u), false, std::move(tx))));
    };
    ports.start_resolve = [](resolver::YtdlpResolver, engine::SongQuery, sync::Sender<resolver::ResolveOutcome>,
                             engine::RequestId) {};
    ports.now = [] { return std::chrono::steady_clock::now(); };
    auto repaints = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto shared = std::make_shared<engine::SharedStateCell>(0.6f);
    char cache_template[] = "/tmp/quelvo-bench-cache-XXXXXX";
    const std::filesystem::path cache = mkdtemp(cache_template);
    engine::Engine eng(cfg, cache, shared, engine::RepaintCallback([repaints] { repaints->fetch_add(1); }), ports);
    auto [cmd_tx, cmd_rx] = sync::channel<engine::EngineCommand>();
    std::thread engine_thread([&eng, rx = std::move(cmd_rx)]() mutable {
      platform::set_current_thread_name("quelvo-engine");
      eng.connect_chat();
      eng.serve(rx);
      eng.shutdown();
    });

    const bool filled = wait_until(
        [&] { return shared->copy().queue_rows.size() == static_cast<std::size_t>(queue_len); }, 30s);
    std::this_thread::sleep_for(100ms);  // the prefill's log lines reach the file
    const auto before = use_by_thread_name();
    const auto repaints_before = repaints->load();
    relay.go();
    const bool done =
        filled && wait_until([&] { return repaints->load() >= repaints_before + MEASURED_COMMENTS; }, 30s);
    std::this_thread::sleep_for(100ms);  // the last lines reach the file
    const auto after = use_by_thread_name();
    if (!done) state.SkipWithError("the engine did not see every comment");

    for (const auto& [name, use] : after) {
      auto it = before.find(name);
      const ThreadUse was = it == before.end() ? ThreadUse{} : it->second;
      spent[name].cpu_ns += use.cpu_ns - was.cpu_ns;
      spent[name].switches += use.switches - was.switches;
    }
    comments += MEASURED_COMMENTS;

    cmd_tx.send(engine::EngineCommand{engine::EngineCommand::Shutdown{}});
    engine_thread.join();
    work.reset();
    net.stop();
    for (auto& t : workers) t.join();
    std::filesystem::remove_all(cache);
  }
  const auto per_comment_us = [&](const char* name) {
    return static_cast<double>(spent[name].cpu_ns) / 1000.0 / static_cast<double>(comments);
  };
  const auto sleeps_per_comment = [&](const char* name) {
    return static_cast<double>(spent[name].switches) / static_cast<double>(comments);
  };
  state.counters["net_sleeps"] = sleeps_per_comment("quelvo-net");
  state.counters["engine_sleeps"] = sleeps_per_comment("quelvo-engine");
  state.counters["log_sleeps"] = sleeps_per_comment("quelvo-log");
  state.counters["net_us"] = per_comment_us("quelvo-net");
  state.counters["engine_us"] = per_comment_us("quelvo-engine");
  state.counters["log_us"] = per_comment_us("quelvo-log");
  state.counters["total_us"] = per_comment_us("quelvo-net") + per_comment_us("quelvo-engine") + per_comment_us("quelvo-log");
  // Share of one core at 300 comments a second.
  state.counters["core_pct"] = state.counters["total_us"] * RATE_PER_SECOND / 1e4;
}
// Arguments: the queue's length, and the runtime's concurrency hint: 2 as the program builds it;
// 1 shows what the same two threads cost when Asio does not hand the reactor over to the idle
// worker after every wake-up (one sleep per message instead of two).
BENCHMARK(BM_ChatPathRefusedAt300PerSecond)
    ->ArgNames({"queue", "hint"})
    ->Args({50, 2})
    ->Args({500, 2})
    ->Args({50, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
