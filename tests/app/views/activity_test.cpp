// The activity list in the real window: each notice (and each start-up notice) is one line,
// cut with "…" and whole in its tooltip, so long notices take no more room than short ones:
// the queue keeps its rows and the player controls stay inside the window.
#include "ui/views/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "views/window_fixture.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;
using Glyph = testing::HeadlessGui::Glyph;
using testing::as_drawn;
using testing::find_word;
using Window = testing::WindowFixture;

struct Seen {
  int queue_rows = 0;         // rows whose title shows whole inside the queue's scroll area
  float activity_height = 0;  // the bottom panel's height
  bool controls_inside = false;
};

// Sixteen queued rows titled "A·" to "P·", a track playing, two start-up notices and eight
// engine notices, long or short.
Seen look(ImVec2 size, bool long_notices) {
  Window w(size, {long_notices ? std::string(300, 'c') : "aviso", long_notices ? std::string(90, 'd') : "otro"});
  const auto text = [&](int i) {
    if (!long_notices) return "ana" + std::to_string(i) + ": la cola está llena";
    // A name of 25 characters asking for 115; one notice is far longer still.
    std::string t = std::string(25, 'n') + std::to_string(i) + " pidió «" + std::string(115, 's') + "»";
    if (i == 3) t += std::string(2000, 'x');
    return t;
  };
  w.app->shared()->update([&](engine::SharedState& s) {
    for (int i = 0; i < 16; ++i)
      s.queue_rows.push_back({engine::SharedText(std::string(1, static_cast<char>('A' + i)) + "-"),
                              engine::SharedText("ana"), 150s, true});
    for (int i = 0; i < 8; ++i) s.notices.push_back({engine::SharedText(text(i)), engine::NoticeLevel::Warning});
    s.now_playing = engine::NowPlaying{engine::SharedText("Canción"), engine::SharedText("Canal"),
                                       engine::SharedText("ana"), 10s, 150s};
  });
  w.settle();

  Seen seen;
  const ImGuiWindow& queue = w.window("##queue");
  const auto glyphs = w.gui.glyphs("##queue");
  for (int i = 0; i < 16; ++i) {
    const auto title = find_word(glyphs, std::string(1, static_cast<char>('A' + i)) + "-");
    if (title && queue.InnerClipRect.Contains(*title)) ++seen.queue_rows;
  }
  seen.activity_height = w.window("##activity").Size.y;
  const ImGuiWindow& central = w.window("##central");
  const auto controls = find_word(w.gui.glyphs("##central"), "PausarSaltarDetener");
  seen.controls_inside = controls && central.InnerClipRect.Contains(*controls) &&
                         central.Pos.y + central.Size.y <= size.y;
  return seen;
}

TEST(Activity, LongNoticesTakeNoMoreRoomThanShortOnes) {
  for (ImVec2 size : {ImVec2(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT), ImVec2(DEFAULT_WINDOW_WIDTH, DEFAULT_WINDOW_HEIGHT)}) {
    SCOPED_TRACE(::testing::Message() << size.x << "x" << size.y);
    const Seen short_ones = look(size, false);
    const Seen long_ones = look(size, true);
    EXPECT_GT(short_ones.queue_rows, 0);
    EXPECT_EQ(long_ones.queue_rows, short_ones.queue_rows);
    EXPECT_FLOAT_EQ(long_ones.activity_height, short_ones.activity_height);
    EXPECT_TRUE(short_ones.controls_inside);
    EXPECT_TRUE(long_ones.controls_inside) << "Pausar, Saltar and Detener are pushed out of the window";
  }
}

TEST(Activity, ManyStartUpNoticesStillLeaveThePlayerControlsInTheWindow) {
  std::vector<std::string> startup;
  for (int i = 0; i < 12; ++i) startup.push_back("aviso de arranque " + std::to_string(i));
  Window w(ImVec2(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT), startup);
  w.state([&](engine::SharedState& s) {
    for (int i = 0; i < 6; ++i) s.notices.push_back({engine::SharedText("aviso"), engine::NoticeLevel::Info});
    s.now_playing = engine::NowPlaying{engine::SharedText("Canción"), engine::SharedText("Canal"),
                                       engine::SharedText("ana"), 10s, 150s};
  });
  w.settle();
  const ImGuiWindow& central = w.window("##central");
  const auto controls = find_word(w.gui.glyphs("##central"), "PausarSaltarDetener");
  ASSERT_TRUE(controls.has_value()) << "the player controls are not drawn";
  EXPECT_TRUE(central.InnerClipRect.Contains(*controls));
}

TEST(Activity, ACutNoticeIsOneLineEndingInAnEllipsisAndWholeInItsTooltip) {
  const std::string notice = std::string(25, 'n') + " pidió «" + std::string(115, 's') + "»";
  const std::string startup = "config.toml no se pudo leer; se dejó aparte " + std::string(150, 'c');
  Window w(ImVec2(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT), {startup});
  w.app->shared()->update([&](engine::SharedState& s) {
    s.notices.push_back({engine::SharedText(notice), engine::NoticeLevel::Info});
  });
  w.settle();
  const ImGuiWindow& activity = w.window("##activity");
  const auto glyphs = w.gui.glyphs("##activity");
  for (const std::string& text : {startup, notice}) {
    SCOPED_TRACE(text.substr(0, 12));
    const std::string drawn = as_drawn(text);
    const auto start = find_word(glyphs, drawn.substr(0, 12));
    ASSERT_TRUE(start.has_value()) << w.gui.drawn_text("##activity");
    // Every glyph of the line on the line's height, inside the panel, the last one the "…".
    std::vector<Glyph> line;
    for (const Glyph& g : glyphs)
      if (g.box.Min.y < start->Max.y && g.box.Max.y > start->Min.y) line.push_back(g);
    ASSERT_FALSE(line.empty()) << w.gui.drawn_text("##activity");
    EXPECT_EQ(line.back().ch, U'?') << "the cut line ends in \"…\": " << w.gui.drawn_text("##activity");
    for (const Glyph& g : line) EXPECT_LE(g.box.Max.x, activity.InnerClipRect.Max.x);

    EXPECT_NE(w.tooltip_at(start->GetCenter()).find(drawn), std::string::npos) << "no tooltip with the whole text";
  }
}

}  // namespace
}  // namespace quelvo::ui
