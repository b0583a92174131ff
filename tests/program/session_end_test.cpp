// The ways a session ends without the close button: the terminal that ran the program closes
// (SIGHUP), a logout stops it (SIGTERM and then SIGHUP at once), the X server goes away, while a
// track plays, while the window is idle and at any moment of its opening. Each must run the
// whole shut-down: the engine's own (its line "cache vaciado al cerrar el engine"), the emptied
// cache and "cerrando Quelvo" as the log's last line, and say why it ended.
#include "streamer_session.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/toml_write.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"
#include "vanishing_display.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;

TEST(SessionEnd, HangupLogoutAndLostDisplayShutDownCleanlyWhilePlaying) {
  OfflineYtdlp yt;
  ASSERT_TRUE(answer_prueba_with_a_tone(yt)) << "ffmpeg could not make the tone";
  auto relay = default_relay();
  ASSERT_NE(relay, nullptr) << "port 21213 stayed taken";

  const Ending endings[] = {
      {"SIGHUP", [](Child& c, Xvfb&) { c.signal(SIGHUP); }, 0},
      {"SIGTERM then SIGHUP", [](Child& c, Xvfb&) {
         c.signal(SIGTERM);
         c.signal(SIGHUP);
       }, 0},
      {"X server killed", [](Child&, Xvfb& x) { x.kill(); }, 1},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    StreamerSession session;
    ASSERT_NO_FATAL_FAILURE(session.start(yt, *relay));
    const auto why = [&] { return session.why(); };
    ASSERT_TRUE(relay->send(chat_message("!dj prueba", "ana", 1)));
    ASSERT_TRUE(session.child().wait_output("a sonar", 60s)) << why();
    ASSERT_FALSE(std::filesystem::is_empty(session.cache())) << "nothing in the cache while playing" << why();

    ASSERT_NO_FATAL_FAILURE(session.end_and_check(ending, "still running"));
    EXPECT_EQ(session.child().out().find("el engine no cerró a tiempo"), std::string::npos) << why();
  }
}


// A program whose display went away: status 1 and the engine shut down; what it says names the
// loss, in the log and on standard error, with the closing line last. Only a display gone before
// the program ever reached it (`surely_reached` false) may instead end with the window's error.
void expect_display_ending(Child& child, const std::filesystem::path& home, bool surely_reached) {
  const auto why = [&] { return explain(child, home); };
  const auto status = child.wait(40s);
  ASSERT_TRUE(status.has_value()) << "still running" << why();
  EXPECT_EQ(*status, 1) << why();
  const std::string log = child.out(), err = child.err();
  EXPECT_NE(log.find("cache vaciado al cerrar el engine"), std::string::npos) << "the engine was not shut down" << why();
  EXPECT_EQ(err.find("XIO"), std::string::npos) << "Xlib ended the program" << why();
  const bool lost = err.find("Error: se perdió la conexión con la pantalla") != std::string::npos;
  const bool never_reached =
      err.find("Error: no se pudo abrir la ventana: no hay una pantalla disponible") != std::string::npos;
  EXPECT_TRUE(lost || (never_reached && !surely_reached)) << "no word of why it ended" << why();
  if (lost) {
    EXPECT_NE(log.find("WARN se perdió la conexión con la pantalla"), std::string::npos) << why();
    EXPECT_TRUE(last_line(log).ends_with("cerrando Quelvo")) << why();
  }
  const auto cache = home / ".local/share/quelvo/cache";
  EXPECT_TRUE(std::filesystem::is_directory(cache) && std::filesystem::is_empty(cache)) << why();
}

// Settings under `home` that name the offline yt-dlp and point the chat at a port where nothing
// listens, for starts that need no relay.
void write_settings_without_relay(const std::filesystem::path& home, const OfflineYtdlp& yt) {
  config::Config settings;
  settings.tools.ytdlp_path = yt.program();
  settings.chat.ws_url = "ws://127.0.0.1:9/";
  write_file(home / ".config/quelvo/config.toml", config::serialize_config(settings).value());
}

// The X server goes away while nothing is drawn (the idle window, which other threads only
// wake), and at moments of the start-up, before and while the window opens. Xlib must end
// nothing itself: the engine shuts down and the program ends as `expect_display_ending` says.
TEST(SessionEnd, LostDisplayWhileIdleOrStartingShutsTheEngineDownCleanly) {
  OfflineYtdlp yt;
  auto relay = default_relay();
  ASSERT_NE(relay, nullptr) << "port 21213 stayed taken";
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> start_ms(0, 1200);
  struct Run {
    std::string name;
    std::optional<std::chrono::milliseconds> after_start;  // none: once the window is idle
  };
  std::vector<Run> runs{{"idle window", std::nullopt}};
  for (int i = 0; i < 8; ++i) {
    const std::chrono::milliseconds at(start_ms(rng));
    runs.push_back({"killed " + std::to_string(at.count()) + " ms into the start", at});
  }
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name + ", random seed " + std::to_string(seed));
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir home, out;
    // The idle window talks to a relay, so that nothing changes on it; the starts need none.
    if (run.after_start) write_settings_without_relay(home.path(), yt);
    else name_offline_ytdlp(home.path(), yt);
    Child child(QUELVO_BIN, {}, streamer_environment(home.path(), x.display(), "dummy"), out.path());
    const auto why = [&] { return explain(child, home.path()); };
    if (run.after_start) {
      ASSERT_TRUE(child.wait_output("arrancando Quelvo", 60s)) << why();
      std::this_thread::sleep_for(*run.after_start);
    } else {
      ASSERT_TRUE(child.wait_output("ventana visible", 60s)) << why();
      ASSERT_TRUE(child.wait_output("conectado con TikFinity", 60s)) << why();
      std::this_thread::sleep_for(500ms);  // not a bound: only more idle time before the kill
    }
    x.kill();
    // A kill this early may come before the program first reached the display.
    ASSERT_NO_FATAL_FAILURE(expect_display_ending(child, home.path(), !run.after_start));
  }
}

// The display goes at exact moments of the window's opening, named by what the program has done
// on its X connections rather than by time: as it opens each of its first three connections
// (the desktop scale's, before the display was ever reached, and SDL's two) and as it sends its
// first request on each (inside Xlib's own open, whose exit handler would end the process), and
// at each eighth of the bytes it sends until its first frame (SDL's start, the GL driver's, the
// first present). Each is the end of a lost display.
TEST(SessionEnd, TheDisplayGoingAtEachMomentOfTheOpeningEndsAsALostDisplay) {
  OfflineYtdlp yt;
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  // A start through a display that stays: what the opening sends.
  std::uint64_t opening_bytes = 0;
  {
    VanishingDisplay display(x.display(), {});
    ASSERT_TRUE(display.ok()) << "no display number was free";
    TempDir home, out;
    write_settings_without_relay(home.path(), yt);
    Child child(QUELVO_BIN, {}, streamer_environment(home.path(), display.display(), "dummy"), out.path());
    ASSERT_TRUE(child.wait_output("ventana visible", 60s)) << explain(child, home.path());
    opening_bytes = display.sent_bytes();
    child.signal(SIGTERM);
    ASSERT_EQ(child.wait(40s), 0) << explain(child, home.path());
    ASSERT_GE(display.connections(), 3) << "the desktop scale's connection and SDL's two";
  }
  struct Moment {
    std::string name;
    VanishAt at;
    bool surely_reached;
  };
  // The connection's setup request, without authorisation data: the next one is its first request.
  constexpr std::uint64_t SETUP = 12;
  std::vector<Moment> moments;
  for (int connection = 1; connection <= 3; ++connection) {
    moments.push_back({fmt::format("as connection {} opens", connection), {connection, 0}, connection > 1});
    moments.push_back({fmt::format("at the first request of connection {}", connection), {connection, SETUP + 1}, true});
  }
  for (std::uint64_t eighth = 1; eighth < 8; ++eighth)
    moments.push_back({fmt::format("after {} of {} bytes", opening_bytes * eighth / 8, opening_bytes),
                       {0, opening_bytes * eighth / 8},
                       true});
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.name);
    VanishingDisplay display(x.display(), moment.at);
    ASSERT_TRUE(display.ok()) << "no display number was free";
    TempDir home, out;
    write_settings_without_relay(home.path(), yt);
    Child child(QUELVO_BIN, {}, streamer_environment(home.path(), display.display(), "dummy"), out.path());
    // The traffic of an opening differs a little from run to run (frames drawn, events): a
    // moment past this run's opening is met by the shown window instead.
    ASSERT_TRUE(wait_until(
        [&] { return display.vanished() || child.out().find("ventana visible") != std::string::npos; }, 60s))
        << explain(child, home.path());
    display.vanish();
    ASSERT_NO_FATAL_FAILURE(expect_display_ending(child, home.path(), moment.surely_reached));
  }
}

}  // namespace
}  // namespace quelvo::testing
