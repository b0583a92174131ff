// Titles in scripts beyond Latin, as the real window draws them under Xvfb: a title of Han
// and one of Hangul characters leave different marks on the screen, which two titles of
// replacement glyphs ("�") would not.
#include "program_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <utility>

#include "support/offline_ytdlp.hpp"
#include "support/program_window.hpp"
#include "support/temp_dir.hpp"
#include "support/x_client.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;
using Marks = std::set<std::pair<int, int>>;

// Where the now-playing title stands in the window (900 × 620, centred on the screen): right
// of the level meter, on the first line of the central panel (48 points of header, 16 of
// margin, a 20-point line), left of the settings panel.
constexpr int TITLE_LEFT = 60, TITLE_RIGHT = 900 - 260 - 16;
constexpr int TITLE_TOP = 60, TITLE_BOTTOM = 92;

// The window's top left corner: the first pixel of the panels' fill (#1E1B26).
std::optional<std::pair<int, int>> window_corner(const std::vector<std::uint8_t>& rgb) {
  std::optional<std::pair<int, int>> corner;
  for (int y = 0; y < Xvfb::HEIGHT; ++y)
    for (int x = 0; x < Xvfb::WIDTH; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * Xvfb::WIDTH + x) * 3;
      if (rgb[i] != 0x1E || rgb[i + 1] != 0x1B || rgb[i + 2] != 0x26) continue;
      if (!corner) corner = {x, y};
      corner->first = std::min(corner->first, x);
    }
  return corner;
}

// The title's pixels, relative to the window: those in its band that are as light as the text
// colour (#EFEAF5); the muted line under it and the panel fill are darker.
Marks title_marks(const std::vector<std::uint8_t>& rgb) {
  Marks m;
  const auto corner = window_corner(rgb);
  if (!corner) return m;
  const auto [x0, y0] = *corner;
  for (int y = TITLE_TOP; y < TITLE_BOTTOM && y0 + y < Xvfb::HEIGHT; ++y)
    for (int x = TITLE_LEFT; x < TITLE_RIGHT && x0 + x < Xvfb::WIDTH; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y0 + y) * Xvfb::WIDTH + x0 + x) * 3;
      if (rgb[i] >= 200 && rgb[i + 1] >= 200 && rgb[i + 2] >= 200) m.insert({x, y});
    }
  return m;
}

// Plays one request whose video is called `title` and returns the title's marks once two
// screenshots in a row agree (the glyphs come from the font thread a moment later).
Marks marks_of_title(const std::string& title) {
  Xvfb x;
  EXPECT_TRUE(x.ok()) << "Xvfb did not start";
  if (!x.ok()) return {};
  OfflineYtdlp yt;
  EXPECT_TRUE(answer_prueba_with_a_tone(yt, title)) << "ffmpeg could not make the tone";
  auto relay = default_relay();
  EXPECT_NE(relay, nullptr) << "port 21213 stayed taken";
  if (!relay) return {};
  TempDir home;
  TempDir out;
  name_offline_ytdlp(home.path(), yt);
  Child child(QUELVO_BIN, {}, streamer_environment(home.path(), x.display(), "dummy", {{"QUELVO_LOG", "debug"}}),
              out.path());
  const auto why = [&] { return explain(child, home.path()); };
  EXPECT_TRUE(child.wait_output("ventana visible", 60s)) << why();
  EXPECT_TRUE(wait_until([&] { return relay->connections() > 0; }, 60s)) << why();
  EXPECT_TRUE(relay->send(chat_message("!dj prueba", "ana", 1)));
  EXPECT_TRUE(child.wait_output("a sonar", 60s)) << why();
  EXPECT_TRUE(child.wait_output("fuentes ampliadas", 60s)) << why();

  // The frame that places the glyphs logs that line; while the tone plays the meter keeps the
  // frames coming. A screenshot after each further frame: the second and later ones show
  // frames begun after the line, and two in a row must agree.
  XClient xc(x.display());
  ProgramWindow quelvo(xc, "Quelvo");
  EXPECT_TRUE(quelvo.ok()) << "no window" << why();
  Marks last, now;
  bool steady = false;
  for (const auto end = std::chrono::steady_clock::now() + 60s; !steady && std::chrono::steady_clock::now() < end;) {
    if (!quelvo.new_frames(1)) break;
    const auto shot = xc.screenshot();
    if (!shot || shot->rgb.size() != static_cast<std::size_t>(Xvfb::WIDTH * Xvfb::HEIGHT * 3)) continue;
    last = std::exchange(now, title_marks(shot->rgb));
    steady = !now.empty() && now == last;
  }
  EXPECT_TRUE(steady) << "the title never settled on screen" << why();
  return now;
}

TEST(ScriptTitles, TwoTitlesOfDifferentHanAndHangulCharactersAreDrawnDifferently) {
  // Four characters each, so that replacement glyphs would leave the very same marks.
  const Marks han = marks_of_title("東京夜曲");
  const Marks hangul = marks_of_title("서울밤길");
  ASSERT_FALSE(han.empty());
  ASSERT_FALSE(hangul.empty());
  EXPECT_NE(han, hangul);
}

}  // namespace
}  // namespace quelvo::testing
