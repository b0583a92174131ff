// The ways a session ends without the close button while a track plays: the terminal that ran
// the program closes (SIGHUP), a logout stops it (SIGTERM and then SIGHUP at once), the X server
// goes away under the window. Each must run the whole shut-down: the engine's own (its line
// "cache vaciado al cerrar el engine"), the emptied cache and "cerrando Quelvo" as the log's
// last line.
#include "streamer_session.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "config/config.hpp"
#include "config/toml_write.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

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


// The X server goes away while nothing is drawn (the idle window, which other threads only
// wake), and at moments of the start-up, before and while the window opens. Xlib must end
// nothing itself: the engine shuts down and the program ends with status 1, with the closing
// line last once the window had opened, or with the window's error when it never could.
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
    name_offline_ytdlp(home.path(), yt);
    // The idle window talks to a relay, so that nothing changes on it; the starts are pointed
    // at a port where nothing listens.
    config::Config settings;
    settings.tools.ytdlp_path = yt.program();
    if (run.after_start) settings.chat.ws_url = "ws://127.0.0.1:9/";
    write_file(home.path() / ".config/quelvo/config.toml", config::serialize_config(settings).value());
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
    const auto status = child.wait(40s);
    ASSERT_TRUE(status.has_value()) << "still running" << why();
    EXPECT_EQ(*status, 1) << why();
    const std::string log = child.out();
    EXPECT_NE(log.find("cache vaciado al cerrar el engine"), std::string::npos) << "the engine was not shut down" << why();
    EXPECT_EQ(child.err().find("XIO"), std::string::npos) << "Xlib ended the program" << why();
    const bool opened = last_line(log).ends_with("cerrando Quelvo");
    const bool never_opened = child.err().find("Error: no se pudo abrir la ventana") != std::string::npos;
    EXPECT_TRUE(opened || never_opened) << why();
    if (!run.after_start) {
      EXPECT_TRUE(opened) << why();
    }
    const auto cache = home.path() / ".local/share/quelvo/cache";
    EXPECT_TRUE(std::filesystem::is_directory(cache) && std::filesystem::is_empty(cache)) << why();
  }
}

}  // namespace
}  // namespace quelvo::testing
