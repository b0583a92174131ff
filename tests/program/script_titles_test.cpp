// Titles in scripts beyond Latin, as the real window draws them under Xvfb: a title of Han
// and one of Hangul characters leave different marks on the screen, which two titles of
// replacement glyphs ("�") would not.
#include "program_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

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
// screenshots in a row agree (the glyphs come with a larger font atlas a moment later).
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
  EXPECT_TRUE(child.wait_output("ventana visible", 30s)) << why();
  EXPECT_TRUE(wait_until([&] { return relay->connections() > 0; }, 20s)) << why();
  EXPECT_TRUE(relay->send(chat_message("!dj prueba", "ana", 1)));
  EXPECT_TRUE(child.wait_output("a sonar", 60s)) << why();
  EXPECT_TRUE(child.wait_output("fuentes ampliadas", 30s)) << why();

  Marks last, now;
  const bool steady = wait_until(
      [&] {
        const auto shot = screenshot_rgb(x.display(), out.path() / "window.png");
        if (!shot || shot->size() != static_cast<std::size_t>(Xvfb::WIDTH * Xvfb::HEIGHT * 3)) return false;
        last = std::exchange(now, title_marks(*shot));
        return !now.empty() && now == last;
      },
      20s);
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
