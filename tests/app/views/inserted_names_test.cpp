// Lines of the program's own text that insert a name, title or search keep their order when
// what is inserted is written right to left: the activity list isolates each value the engine
// marked in its notice, the now-playing card each name, and a cut line closes the isolate
// before its "…". The test font draws '?' for every Arabic letter, so the order shows in where
// the program's characters stand among the '?'s.
#include "ui/views/view.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/notice_text.hpp"
#include "ui/text/fit_text.hpp"
#include "ui/text/visual_text.hpp"
#include "views/window_fixture.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;
using Window = testing::WindowFixture;

TEST(InsertedNames, ANoticeKeepsTheProgramsOrderAroundRightToLeftValues) {
  Window w;
  const engine::NoticeText suena = engine::compose_notice("Suena «{}» · {}", {"عنوان", "محمد"});
  const engine::NoticeText asked = engine::compose_notice("{} pidió «{}»", {"محمد", "أغنية"});
  w.state([&](engine::SharedState& s) {
    s.notices.push_back({engine::SharedText(asked.text), engine::NoticeLevel::Info, asked.inserted});
    s.notices.push_back({engine::SharedText(suena.text), engine::NoticeLevel::Success, suena.inserted});
  });
  w.settle();
  const std::string drawn = w.gui.drawn_text("##activity");
  // Five letters of the title inside its quotes, the name after " · " (unisolated, " · "
  // between the two Arabic runs would turn right to left and swap them).
  EXPECT_NE(drawn.find("Suena«?????»·????"), std::string::npos) << drawn;
  // The name first, then the program's words.
  EXPECT_NE(drawn.find("????pidió«?????»"), std::string::npos) << drawn;
}

TEST(InsertedNames, TheRequestedByLineKeepsTheRequesterFirst) {
  Window w;
  w.state([&](engine::SharedState& s) {
    s.now_playing = engine::NowPlaying{engine::SharedText("Canción"), engine::SharedText("قناة الموسيقى"),
                                       engine::SharedText("محمد"), 10s, 150s};
  });
  w.settle();
  const std::string drawn = w.gui.drawn_text("##central");
  EXPECT_NE(drawn.find("pedidopor????·????????????"), std::string::npos) << drawn;
}

TEST(InsertedNames, ACutInsideAnIsolatedValueClosesItBeforeTheEllipsis) {
  testing::HeadlessGui gui;
  gui.frame([] {
    ImFont* f = ImGui::GetFont();
    const std::string line = "Suena «" + isolate("عنوان طويل جدا جدا") + "» · ana";
    const std::string cut = fit_text(line, f, fitted_width("Suena «عنوان", f, 1e9f));
    ASSERT_TRUE(cut.ends_with("\u2069…")) << cut;
    // Drawn, the "…" stands at the right end, after the kept Arabic letters.
    EXPECT_TRUE(visual_text(cut).ends_with("…")) << visual_text(cut);
  });
}

}  // namespace
}  // namespace quelvo::ui
