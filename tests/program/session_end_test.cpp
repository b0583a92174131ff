// The ways a session ends without the close button while a track plays: the terminal that ran
// the program closes (SIGHUP), a logout stops it (SIGTERM and then SIGHUP at once), the X server
// goes away under the window. Each must run the whole shut-down: the engine stopped, the cache
// emptied and "cerrando Quelvo" as the log's last line.
#include "program_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;

std::string last_line(const std::string& text) {
  const auto end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const auto before = text.rfind('\n', end);
  const auto start = before == std::string::npos ? 0 : before + 1;
  return text.substr(start, end + 1 - start);
}

struct Ending {
  const char* name;
  std::function<void(Child&, Xvfb&)> end;
  int status;  // 0 for a stop by signal, like the close button; 1 once the display is gone
};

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
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir home, out;
    name_offline_ytdlp(home.path(), yt);
    const int connected_before = relay->connections();
    Child child(QUELVO_BIN, {}, streamer_environment(home.path(), x.display(), "dummy"), out.path());
    const auto why = [&] { return explain(child, home.path()); };
    ASSERT_TRUE(child.wait_output("ventana visible", 60s)) << why();
    ASSERT_TRUE(wait_until([&] { return relay->connections() > connected_before; }, 30s)) << why();
    ASSERT_TRUE(relay->send(chat_message("!dj prueba", "ana", 1)));
    ASSERT_TRUE(child.wait_output("a sonar", 60s)) << why();
    const auto cache = home.path() / ".local/share/quelvo/cache";
    ASSERT_FALSE(std::filesystem::is_empty(cache)) << "nothing in the cache while playing" << why();

    ending.end(child, x);
    // The engine may take up to 5 s to stop; the rest is slack for a busy machine.
    const auto status = child.wait(40s);
    ASSERT_TRUE(status.has_value()) << "still running" << why();
    EXPECT_EQ(*status, ending.status) << why();
    EXPECT_TRUE(last_line(child.out()).ends_with("cerrando Quelvo")) << why();
    EXPECT_EQ(child.out().find("el engine no cerró a tiempo"), std::string::npos) << why();
    EXPECT_TRUE(std::filesystem::is_directory(cache) && std::filesystem::is_empty(cache)) << why();
  }
}

}  // namespace
}  // namespace quelvo::testing
