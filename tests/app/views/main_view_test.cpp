// The main view in the real window: the cut requested-by line has its tooltip, a failed save
// is said once in the activity list, "Pausar" and "Reanudar" leave the other buttons where
// they are, and the separator above the queue spans the content's width only.
#include "ui/views/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "log/capture.hpp"
#include "ui/theme.hpp"
#include "views/window_fixture.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;
using testing::as_drawn;
using testing::find_word;
using Window = testing::WindowFixture;

engine::NowPlaying playing(std::string requester, std::string uploader = "Canal") {
  return engine::NowPlaying{engine::SharedText("Canción"), engine::SharedText(std::move(uploader)),
                            engine::SharedText(std::move(requester)), 10s, 150s};
}

TEST(MainView, ACutRequestedByLineShowsItWholeInATooltip) {
  Window w(ImVec2(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT));
  const std::string requester(120, 'r');
  w.state([&](engine::SharedState& s) { s.now_playing = playing(requester, "Un canal de nombre largo"); });
  w.settle();
  const auto line = find_word(w.gui.glyphs("##central"), "pedido por");
  ASSERT_TRUE(line.has_value()) << w.gui.drawn_text("##central");
  const std::string tip = w.tooltip_at(line->GetCenter());
  EXPECT_NE(tip.find(as_drawn("pedido por " + requester + " · Un canal de nombre largo")), std::string::npos)
      << "tooltip: " << tip;

  // A line that fits has none.
  w.state([&](engine::SharedState& s) { s.now_playing = playing("ana"); });
  w.settle();
  const auto short_line = find_word(w.gui.glyphs("##central"), "pedido por");
  ASSERT_TRUE(short_line.has_value());
  EXPECT_EQ(w.tooltip_at(short_line->GetCenter()), "");
}

TEST(MainView, PauseAndResumeLeaveTheOtherButtonsInPlace) {
  std::optional<ImRect> at[2][2];
  for (bool paused : {false, true}) {
    Window w;
    w.state([&](engine::SharedState& s) {
      s.now_playing = playing("ana");
      s.paused = paused;
    });
    w.settle();
    const auto glyphs = w.gui.glyphs("##central");
    ASSERT_TRUE(find_word(glyphs, paused ? "Reanudar" : "Pausar").has_value());
    at[paused][0] = find_word(glyphs, "Saltar");
    at[paused][1] = find_word(glyphs, "Detener");
    ASSERT_TRUE(at[paused][0] && at[paused][1]);
  }
  EXPECT_FLOAT_EQ(at[0][0]->Min.x, at[1][0]->Min.x) << "\"Saltar\" moved";
  EXPECT_FLOAT_EQ(at[0][1]->Min.x, at[1][1]->Min.x) << "\"Detener\" moved";
}

TEST(MainView, TheSeparatorSpansTheContentOnly) {
  Window w;
  w.settle();  // idle and an empty queue: the separator is the one line in the border colour
  const ImGuiWindow& central = w.window("##central");
  float lo = 1e9f, hi = -1e9f;
  for (const ImDrawVert& v : central.DrawList->VtxBuffer) {
    if (v.col != to_u32(palette::BORDER)) continue;
    lo = std::min(lo, v.pos.x);
    hi = std::max(hi, v.pos.x);
  }
  ASSERT_LT(lo, hi) << "no separator drawn";
  EXPECT_NEAR(lo, central.Pos.x + CENTRAL_MARGIN, 0.5f);
  EXPECT_NEAR(hi, central.Pos.x + central.Size.x - CENTRAL_MARGIN, 0.5f);
}

TEST(MainView, AFailedSaveIsSaidOnceInTheActivityListUntilASaveSucceeds) {
  log::Capture cap;
  Window w;
  testing::write_file(w.dir.path() / "cfg", "not a folder");  // the config folder cannot be made
  for (int attempt = 0; attempt < 2; ++attempt) {
    w.app->settings().changed(Clock::now() - 1s);
    w.settle();
  }
  ASSERT_EQ(cap.count("no se pudo guardar la configuración"), 2u);
  ASSERT_TRUE(w.app->settings().save_error().has_value());
  const std::string activity = w.gui.drawn_text("##activity");
  const std::string said = as_drawn(*w.app->settings().save_error()).substr(0, 20);
  const auto first = activity.find(said);
  ASSERT_NE(first, std::string::npos) << activity;
  EXPECT_EQ(activity.find(said, first + 1), std::string::npos) << "said more than once: " << activity;

  std::filesystem::remove(w.dir.path() / "cfg");
  w.app->settings().changed(Clock::now() - 1s);
  w.settle();
  EXPECT_EQ(w.gui.drawn_text("##activity").find(said), std::string::npos);
}

}  // namespace
}  // namespace quelvo::ui
