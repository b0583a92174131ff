// The window as a streamer runs it: the real binary under Xvfb with a temporary HOME, a relay
// at the default address, the offline yt-dlp named in the settings and SDL's dummy audio. A chat
// request plays, the window shows the theme, SIGTERM closes it like its close button.
#include "program_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"
#include "support/x_client.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;

// Whether a shared library whose file name starts with `name` is mapped into process `pid`.
bool has_loaded(pid_t pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.rfind('/');
    if (slash != std::string::npos && line.compare(slash + 1, name.size(), name) == 0) return true;
  }
  return false;
}

std::size_t count_colour(const std::vector<std::uint8_t>& rgb, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b) ++n;
  return n;
}

TEST(Window, PlaysAChatRequestAndClosesCleanlyOnSigterm) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";

  OfflineYtdlp yt;
  ASSERT_TRUE(answer_prueba_with_a_tone(yt)) << "ffmpeg could not make the tone";

  auto relay = default_relay();
  ASSERT_NE(relay, nullptr) << "port 21213 stayed taken";
  TempDir home;
  TempDir out;
  name_offline_ytdlp(home.path(), yt);
  const std::string given = read_file(home.path() / ".config/quelvo/config.toml");
  Child child(QUELVO_BIN, {},
              environment_with({{"HOME", home.path().string()},
                                {"XDG_CONFIG_HOME", ""},
                                {"XDG_DATA_HOME", ""},
                                {"DISPLAY", x.display()},
                                {"WAYLAND_DISPLAY", ""},
                                {"SDL_VIDEODRIVER", ""},
                                {"SDL_AUDIODRIVER", "dummy"},
                                {"NO_COLOR", "1"},
                                {"QUELVO_LOG", "debug"}}),
              out.path());

  const auto why = [&] { return explain(child, home.path()); };
  ASSERT_TRUE(child.wait_output("ventana visible", 60s)) << why();
  // The libraries that only a track or a dialog needs wait for them: loading them at start
  // would hold the window back.
  EXPECT_TRUE(has_loaded(child.pid(), "libSDL2")) << "the process's map cannot be read";
  EXPECT_FALSE(has_loaded(child.pid(), "libavcodec")) << "FFmpeg loaded before any track";
  EXPECT_FALSE(has_loaded(child.pid(), "libgtk-3")) << "GTK loaded before any dialog";
  ASSERT_TRUE(wait_until([&] { return relay->connections() > 0; }, 60s)) << why();
  ASSERT_TRUE(relay->send(chat_message("!dj prueba", "ana", 1)));
  ASSERT_TRUE(child.wait_output("a sonar", 60s)) << why();
  // The audio thread opens the track's decoder about when the engine says it plays.
  EXPECT_TRUE(wait_until([&] { return has_loaded(child.pid(), "libavcodec"); }, 60s)) << "no FFmpeg for the track";
  EXPECT_FALSE(has_loaded(child.pid(), "libgtk-3"));

  // The frame that shows the track reaches the screen some time after the log line: on a busy
  // machine take screenshots until the accent (brand, progress, meter) is there.
  std::optional<Screenshot> shot;
  const bool drawn = wait_until(
      [&] {
        shot = screenshot_of(x.display());
        return shot && count_colour(shot->rgb, 0xFF, 0x2E, 0x88) > 100u;
      },
      60s);
  ASSERT_TRUE(shot.has_value()) << "no screenshot";
  ASSERT_EQ(shot->rgb.size(), static_cast<std::size_t>(Xvfb::WIDTH * Xvfb::HEIGHT * 3));
  EXPECT_TRUE(drawn) << "the accent never showed" << why();
  // Not blank: the central fill, the panels and the accent (brand, progress, meter) are there.
  EXPECT_GT(count_colour(shot->rgb, 0x14, 0x12, 0x1A), 50'000u);  // palette::BG
  EXPECT_GT(count_colour(shot->rgb, 0x1E, 0x1B, 0x26), 20'000u);  // palette::PANEL
  EXPECT_GT(count_colour(shot->rgb, 0xFF, 0x2E, 0x88), 100u);     // palette::ACCENT
  EXPECT_GT(count_colour(shot->rgb, 0x2E, 0x2A, 0x3A), 500u);     // palette::BORDER

  child.signal(SIGTERM);
  // The engine gets up to 5 s to stop; the rest is slack for a busy machine.
  const auto status = child.wait(60s);
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM" << why();
  EXPECT_EQ(*status, 0) << why();
  const std::string log = child.out();
  EXPECT_NE(log.find("cerrando Quelvo"), std::string::npos) << why();
  EXPECT_EQ(log.find("el engine no cerró a tiempo"), std::string::npos) << why();

  const auto cache = home.path() / ".local/share/quelvo/cache";
  ASSERT_TRUE(std::filesystem::is_directory(cache));
  EXPECT_TRUE(std::filesystem::is_empty(cache));

  // Nothing changed the settings it was given.
  const std::string written = read_file(home.path() / ".config/quelvo/config.toml");
  EXPECT_EQ(written, given);
  std::size_t lines = 0;
  for (char c : written) lines += c == '\n';
  EXPECT_EQ(lines, 20u);
}

TEST(Window, WithoutADisplayEndsWithTheWindowErrorAfterStoppingTheEngine) {
  TempDir home;
  TempDir out;
  Child child(QUELVO_BIN, {},
              environment_with({{"HOME", home.path().string()},
                                {"XDG_CONFIG_HOME", ""},
                                {"XDG_DATA_HOME", ""},
                                {"DISPLAY", ""},
                                {"WAYLAND_DISPLAY", ""},
                                {"SDL_VIDEODRIVER", ""},
                                {"SDL_AUDIODRIVER", "dummy"},
                                {"NO_COLOR", "1"}}),
              out.path());
  const auto why = [&] { return explain(child, home.path()); };
  const auto status = child.wait(60s);
  ASSERT_TRUE(status.has_value()) << "still running" << why();
  EXPECT_EQ(*status, 1) << why();
  // The error is the last thing on standard error (a display library may have spoken before).
  const std::string err = child.err();
  const auto at = err.find("Error: no se pudo abrir la ventana: ");
  ASSERT_NE(at, std::string::npos) << why();
  EXPECT_TRUE(at == 0 || err[at - 1] == '\n') << why();
  EXPECT_EQ(err.find('\n', at), err.size() - 1) << why();
  const std::string log = child.out();
  EXPECT_NE(log.find("cache vaciado al cerrar el engine"), std::string::npos) << why();  // the engine stopped
  EXPECT_EQ(log.find("cerrando Quelvo"), std::string::npos) << why();
  EXPECT_EQ(log.find("cache de audio vaciado al cerrar"), std::string::npos) << why();
}

}  // namespace
}  // namespace quelvo::testing
