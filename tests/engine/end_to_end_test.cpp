// The engine on its real parts: a relay stand-in speaking WebSocket on 127.0.0.1, the real
// yt-dlp run offline against audio files served on 127.0.0.1, and the audio thread on SDL's
// dummy driver.
#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "log/capture.hpp"
#include "log/line_format.hpp"
#include "support/failing_device.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::engine {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A relay stand-in: accepts connections on its own thread and sends text messages to the
// latest one.
class TestRelay {
 public:
  TestRelay() {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TestRelay() {
    io_.stop();
    thread_.join();
  }
  std::string url() const { return fmt::format("ws://127.0.0.1:{}/", port_); }
  // The client can see its handshake done before this side's accept has resumed: what is sent
  // before then waits for the connection instead of being lost.
  void send(std::string text) {
    asio::post(io_, [this, text = std::move(text)] {
      if (!ws_) {
        waiting_.push_back(text);
        return;
      }
      write(text);
    });
  }
  void chat(std::string_view comment, std::string_view user) {
    send(fmt::format(R"({{"event":"chat","data":{{"comment":"{}","uniqueId":"{}","nickname":"{}"}}}})", comment, user,
                     user));
  }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
      auto ws = std::make_shared<websocket::stream<tcp::socket>>(std::move(socket));
      co_await ws->async_accept(asio::use_awaitable);
      ws_ = std::move(ws);
      for (const auto& text : waiting_) write(text);
      waiting_.clear();
    }
  }
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::uint16_t port_ = 0;
  void write(const std::string& text) {
    boost::beast::error_code ec;
    ws_->text(true);
    ws_->write(asio::buffer(text), ec);
  }
  std::shared_ptr<websocket::stream<tcp::socket>> ws_;
  std::vector<std::string> waiting_;
  std::thread thread_;
};

// The runtime's two worker threads, as the app runs them.
class NetRuntime {
 public:
  NetRuntime() {
    for (auto& t : threads_) t = std::thread([this] { io_.run(); });
  }
  ~NetRuntime() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  asio::io_context io_{2};
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::thread threads_[2];
};

bool dir_is_empty(const fs::path& dir) { return fs::is_empty(dir); }

bool has_notice(const SharedStatePtr& shared, std::string_view text) {
  for (const auto& n : shared->copy().notices)
    if (n.text == text) return true;
  return false;
}

// Every notice, one a line, for a failure's message.
std::string all_notices(const SharedStatePtr& shared) {
  std::string out;
  for (const auto& n : shared->copy().notices) out += fmt::format("  {}\n", std::string_view(n.text));
  return out;
}

// The offline yt-dlp (Debian's, then the current one), a relay stand-in, the runtime's threads,
// an empty cache and a log capture; `start` runs the engine on them on its own thread. A failed
// assertion returns early: the engine is still told to shut down and its thread joined before
// the parts it uses go.
class EndToEnd : public ::testing::TestWithParam<testing::YtdlpCopy> {
 protected:
  ~EndToEnd() override { shut_down(); }

  void SetUp() override {
    QUELVO_SKIP_UNLESS_RUNS(GetParam());
  }

  // A failure shows what the engine, the resolver and the audio thread logged.
  void TearDown() override {
    shut_down();
    if (!HasFailure()) return;
    std::string lines;
    for (const auto& e : cap.events()) lines += log::format_line(e, log::LineStyle{}) + "\n";
    std::fprintf(stderr, "--- log ---\n%s", lines.c_str());
  }

  // A tone (one second unless told) as the video `id` called `title`, for `yt.add`.
  testing::FakeVideo tone_video(const std::string& id, const std::string& title, double seconds = 1.0) {
    testing::FakeVideo v;
    v.id = id;
    v.title = title;
    v.duration = seconds;
    testing::FakeFormat format;
    format.file = yt.make_tone(id + ".src.m4a", seconds);
    v.formats.push_back(format);
    return v;
  }

  void start(player::DeviceOpener open_device = player::sdl_device_opener()) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    config::Config cfg;
    cfg.chat.ws_url = relay.url();
    cfg.tools.ytdlp_path = yt.program();
    cfg.limits.user_cooldown_seconds = 0;
    shared = std::make_shared<SharedStateCell>(cfg.player.volume);
    auto [sender, receiver] = sync::channel<EngineCommand>();
    tx = std::move(sender);
    engine_thread = std::thread([this, cfg, rx = std::move(receiver), open_device = std::move(open_device)]() mutable {
      Engine::run(std::move(cfg), cache.path(), shared, std::move(rx), RepaintCallback(),
                  live_ports(net.executor(), std::move(open_device)));
    });
  }

  void shut_down() {
    if (!engine_thread.joinable()) return;
    tx.send(EngineCommand::Shutdown{});
    engine_thread.join();
  }

  testing::OfflineYtdlp yt{GetParam()};
  TestRelay relay;
  NetRuntime net;
  testing::TempDir cache;
  log::Capture cap;
  SharedStatePtr shared;
  sync::Sender<EngineCommand> tx;
  std::thread engine_thread;
};

TEST_P(EndToEnd, RequestPlaysFinishesAndLeavesNoFile) {
  for (auto [title, id] : {std::pair{"uno", "uno111AAAAA"}, std::pair{"dos", "dos222BBBBB"},
                           std::pair{"tres", "tres333CCCC"}})
    yt.add(fmt::format("ytsearch1:{}", title), tone_video(id, fmt::format("Canción {}", title)));
  start();

  ASSERT_TRUE(cap.wait_for("yt-dlp listo", 120s));
  ASSERT_TRUE(testing::wait_until([&] { return has_notice(shared, "Conectado al chat."); }, 60s));
  relay.send("ping que no es del relay");  // an unreadable text is skipped
  relay.chat("!dj uno", "ana");
  ASSERT_TRUE(cap.wait_for("pedido encolado", 60s));
  ASSERT_TRUE(testing::wait_until([&] { return has_notice(shared, "Suena «Canción uno» · ana"); }, 60s));
  // The one-second tone ends: its file goes.
  ASSERT_TRUE(cap.wait_for("archivo borrado", 30s));
  EXPECT_TRUE(testing::wait_until([&] { return dir_is_empty(cache.path()); }, 30s));

  // Two more; clearing while they are in the player's hands, then shutting down, leaves nothing.
  relay.chat("!dj dos", "beto");
  relay.chat("!dj tres", "caro");
  ASSERT_TRUE(cap.wait_for([](const log::Event& e) {
    return e.message == "a sonar" && e.field("user") && e.field("user")->value == "caro";
  }, 60s));
  tx.send(EngineCommand::ClearQueue{});
  ASSERT_TRUE(testing::wait_until([&] { return has_notice(shared, "Cola vaciada."); }, 60s));
  EXPECT_TRUE(dir_is_empty(cache.path()));
  shut_down();
  EXPECT_TRUE(dir_is_empty(cache.path()));
  EXPECT_TRUE(cap.contains("cache vaciado al cerrar el engine"));
  EXPECT_TRUE(cap.contains("salida de audio lista"));
}

// Several viewers ask for the same song between other requests: yt-dlp's one file for the video
// serves them all, each plays in full, and nothing is left in the cache.
TEST_P(EndToEnd, OneSongAskedForByFourViewersPlaysFourTimes) {
  for (auto [text, id] : {std::pair{"Canción de prueba", "prueba01ABC"}, std::pair{"uno", "uno111AAAAA"},
                          std::pair{"dos", "dos222BBBBB"}}) {
    const testing::FakeVideo v = tone_video(id, text);
    yt.add(fmt::format("ytsearch1:{}", text), v);
    if (text == std::string("Canción de prueba")) yt.add(std::string("https://www.youtube.com/watch?v=") + id, v);
  }
  start();

  ASSERT_TRUE(cap.wait_for("yt-dlp listo", 120s));
  ASSERT_TRUE(testing::wait_until([&] { return has_notice(shared, "Conectado al chat."); }, 60s));
  // The last one asks by link: yt-dlp finds the video's file already there.
  const std::vector<std::pair<std::string, std::string>> asks = {
      {"ana", "Canción de prueba"}, {"beto", "Canción de prueba"}, {"caro", "uno"},
      {"dani", "Canción de prueba"}, {"eli", "dos"}, {"fede", "https://www.youtube.com/watch?v=prueba01ABC"}};
  for (const auto& [user, song] : asks) relay.chat("!dj " + song, user);
  for (const auto& [user, song] : asks) {
    const std::string title = song.starts_with("https://") ? "Canción de prueba" : song;
    ASSERT_TRUE(testing::wait_until([&] { return has_notice(shared, fmt::format("Suena «{}» · {}", title, user)); }, 90s))
        << user << " never played; notices:\n"
        << all_notices(shared) << "yt-dlp runs:\n"
        << fmt::format("{}", fmt::join(yt.calls(), "\n"));
  }
  // The last one ends, and with it the last file.
  ASSERT_TRUE(testing::wait_until([&] { return !shared->copy().now_playing && dir_is_empty(cache.path()); }, 30s));
  EXPECT_FALSE(has_notice(shared, "no se pudo abrir el archivo de audio"));
  EXPECT_EQ(cap.count("no se pudo reproducir el archivo"), 0u);
  // The same text went to yt-dlp once: the later asks took the file it left.
  const auto calls = yt.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "download\tytsearch1:Canción de prueba"), 1) << fmt::format("{}", fmt::join(calls, "\n"));
  shut_down();
  EXPECT_TRUE(dir_is_empty(cache.path()));
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, EndToEnd, ::testing::ValuesIn(testing::ytdlp_copies()), testing::YtdlpCopyName());

// What the player does with the tracks does not hang on yt-dlp's version: these run on Debian's.
class EndToEndPlayer : public EndToEnd {};

// A track handed over while another plays, whose file the player cannot read, never sounds
// and so is never announced: its failure names it.
TEST_P(EndToEndPlayer, ATrackThatCannotPlayBehindThePlayingOneIsNamed) {
  yt.add("ytsearch1:larga", tone_video("larga111AAA", "Canción larga", 30.0));
  testing::FakeVideo broken = tone_video("rota222BBBB", "Canción rota");
  broken.formats[0].file = yt.make_blob("rota.m4a", 4096);  // downloads fine, decodes not
  yt.add("ytsearch1:rota", broken);
  start();

  ASSERT_TRUE(cap.wait_for("yt-dlp listo", 120s));
  ASSERT_TRUE(testing::wait_until([&] { return has_notice(shared, "Conectado al chat."); }, 60s));
  relay.chat("!dj larga", "ana");
  ASSERT_TRUE(testing::wait_until([&] { return has_notice(shared, "Suena «Canción larga» · ana"); }, 60s));
  relay.chat("!dj rota", "beto");
  EXPECT_TRUE(testing::wait_until(
      [&] { return has_notice(shared, "«Canción rota» · beto: ese audio está en un formato que no se puede reproducir"); },
      60s))
      << all_notices(shared);
  EXPECT_FALSE(has_notice(shared, "Suena «Canción rota» · beto"));
  const auto now = shared->copy().now_playing;
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->title, "Canción larga");
}

// The audio device, closed while nothing played, will not open again for the next track: the
// window is told there is no audio; once the device opens, the track plays by itself and the
// state clears.
TEST_P(EndToEndPlayer, ADeviceThatWillNotReopenShowsNoAudioUntilItOpens) {
  yt.add("ytsearch1:uno", tone_video("uno111AAAAA", "Canción uno", 3.0));
  testing::FailingDevice device;
  start(device.opener());

  ASSERT_TRUE(cap.wait_for("yt-dlp listo", 120s));
  ASSERT_TRUE(testing::wait_until([&] { return has_notice(shared, "Conectado al chat."); }, 60s));
  ASSERT_TRUE(testing::wait_until([&] { return shared->copy().audio_ok; }, 60s));
  device.fail_until_told();
  relay.chat("!dj uno", "ana");
  ASSERT_TRUE(testing::wait_until(
      [&] { return !shared->copy().audio_ok && has_notice(shared, "no se encontró una salida de audio en esta PC"); },
      60s))
      << all_notices(shared);
  const auto held = shared->copy().now_playing;
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->title, "Canción uno");
  EXPECT_EQ(held->position, 0ns);  // nothing sounds
  const auto error = cap.find("sin salida de audio");
  ASSERT_EQ(error.size(), 1u);
  EXPECT_EQ(error[0].level, log::Level::Error);

  device.fail_next(0);
  EXPECT_TRUE(testing::wait_until(
      [&] {
        const auto s = shared->copy();
        return s.audio_ok && s.now_playing && s.now_playing->position > 0ns;
      },
      30s));
  EXPECT_TRUE(cap.wait_for("archivo borrado", 30s));  // it played to its end
  EXPECT_EQ(cap.count("sin salida de audio"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, EndToEndPlayer, ::testing::Values(testing::debian_ytdlp()), testing::YtdlpCopyName());

}  // namespace
}  // namespace quelvo::engine
