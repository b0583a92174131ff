// The settings panel drawn by the real frame function in a headless GUI: a field that holds
// the keyboard takes the autosave's correction at once and is corrected once; check boxes and
// radio buttons are interact-height widgets in the theme's widget colours.
#include "ui/settings/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <variant>

#include "app_for_test.hpp"
#include "config/config.hpp"
#include "headless_gui.hpp"
#include "log/capture.hpp"
#include "support/temp_dir.hpp"
#include "ui/app.hpp"
#include "ui/theme.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;
using engine::EngineCommand;

// The window's app over a temporary config folder, a test clock and an engine channel that
// the test reads.
struct Panel {
  testing::TempDir dir;
  sync::Receiver<EngineCommand> engine_rx;
  std::unique_ptr<MainApp> app;
  Clock::time_point now = Clock::now();
  testing::HeadlessGui gui;
  testing::HeadlessGui::Draw draw;

  Panel() {
    app = testing::app_for_test(config::AppPaths{dir.path() / "cfg", dir.path() / "cache"}, now, engine_rx);
    app->clock = [this] { return now; };
    draw = [this] {
      Frame f;
      app->ui(f);
    };
    gui.frame(draw);  // lay the panels out once
  }

  ImGuiWindow& settings_window() {
    ImGuiWindow* w = gui.window_named("##settings_scroll");
    EXPECT_NE(w, nullptr);
    return *w;
  }
  ImGuiID id_of(const char* label) { return testing::HeadlessGui::id_in(settings_window(), label); }
  std::optional<ImRect> find(const char* label) {
    ImGuiWindow& w = settings_window();
    return gui.find_item(id_of(label), w.Pos.x + 6.0f, w.Pos.y, w.Pos.y + w.Size.y, draw);
  }
  std::size_t applied() {
    std::size_t n = 0;
    while (auto cmd = engine_rx.try_recv()) n += std::holds_alternative<EngineCommand::ApplyConfig>(cmd->value);
    return n;
  }
  std::string field_text() {
    const ImGuiInputTextState& s = gui.context().InputTextState;
    return std::string(s.TextA.Data ? s.TextA.Data : "", static_cast<std::size_t>(s.CurLenA));
  }
};

struct FocusedCase {
  const char* field;
  std::function<void(Panel&)> edit;  // typed while the field has the keyboard
  std::function<std::string&(config::Config&)> key;
  std::string edited, corrected;
};

TEST(SettingsPanel, AFocusedFieldShowsTheCorrectionInTheSameFrameAndIsCorrectedOnce) {
  const FocusedCase cases[] = {
      {"##prefix", [](Panel& p) { p.gui.type(" ", p.draw); },
       [](config::Config& c) -> std::string& { return c.command.prefix; }, "!dj ", "!dj"},
      {"##ws_url",
       [](Panel& p) {
         p.gui.press(ImGuiKey_A, p.draw, true);  // select all
         p.gui.press(ImGuiKey_Backspace, p.draw);
       },
       [](config::Config& c) -> std::string& { return c.chat.ws_url; }, "", std::string(config::DEFAULT_WS_URL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    log::Capture cap;
    Panel p;
    const auto rect = p.find(c.field);
    ASSERT_TRUE(rect.has_value());
    p.gui.click(ImVec2(rect->GetCenter().x, rect->GetCenter().y), p.draw);
    const ImGuiID id = p.id_of(c.field);
    ASSERT_EQ(p.gui.context().ActiveId, id) << "the field did not take the keyboard";
    p.gui.press(ImGuiKey_End, p.draw);
    c.edit(p);
    ASSERT_EQ(c.key(p.app->config), c.edited);
    ASSERT_TRUE(p.app->save_due.has_value());

    // 30 s of frames 100 ms apart with the field keeping the keyboard.
    bool checked_save_frame = false;
    for (int i = 0; i < 300; ++i) {
      p.now += 100ms;
      p.gui.frame(p.draw);
      if (!checked_save_frame && cap.count("configuración guardada") == 1) {
        checked_save_frame = true;
        EXPECT_EQ(c.key(p.app->config), c.corrected);
        EXPECT_EQ(p.gui.context().ActiveId, id) << "the field lost the keyboard";
        EXPECT_EQ(p.field_text(), c.corrected) << "the field still shows its own text";
      }
    }
    EXPECT_TRUE(checked_save_frame);
    EXPECT_EQ(cap.count("configuración guardada"), 1u);
    EXPECT_EQ(cap.count("ajuste corregido"), 1u);
    EXPECT_EQ(p.applied(), 1u);
    EXPECT_EQ(c.key(p.app->config), c.corrected);
    EXPECT_FALSE(p.app->save_due.has_value());
    EXPECT_EQ(p.gui.context().ActiveId, id);
  }
}

TEST(SettingsPanel, TypingIntoAFocusedFieldStillEditsIt) {
  Panel p;
  const auto rect = p.find("##prefix");
  ASSERT_TRUE(rect.has_value());
  p.gui.click(ImVec2(rect->GetCenter().x, rect->GetCenter().y), p.draw);
  p.gui.press(ImGuiKey_End, p.draw);
  p.gui.type("x", p.draw);
  p.gui.frame(p.draw);
  p.gui.type("y", p.draw);
  EXPECT_EQ(p.app->config.command.prefix, "!djxy");
  EXPECT_EQ(p.field_text(), "!djxy");
}

// Colours of the vertices that `window` draws between the heights `top` and `bottom`.
std::vector<ImU32> colours_in(const ImGuiWindow& window, float top, float bottom) {
  std::vector<ImU32> out;
  const ImDrawList& dl = *window.DrawList;
  for (const ImDrawVert& v : dl.VtxBuffer)
    if (v.pos.y >= top && v.pos.y <= bottom && (v.col >> IM_COL32_A_SHIFT) == 0xFF) out.push_back(v.col);
  return out;
}

TEST(SettingsPanel, CheckBoxAndRadioButtonsAreInteractHeightWidgetsFilledWithThePanelColour) {
  Panel p;
  for (const char* label : {"Aceptar enlaces de YouTube", "Todos", "Seguidores", "Suscriptores"}) {
    SCOPED_TRACE(label);
    const auto rect = p.find(label);
    ASSERT_TRUE(rect.has_value());
    EXPECT_NEAR(rect->GetHeight(), INTERACT_HEIGHT, 1.0f);
    p.gui.frame(p.draw);  // pointer away: the widget at rest
    const auto cols = colours_in(p.settings_window(), rect->Min.y, rect->Max.y);
    const auto has = [&](Rgb c) { return std::find(cols.begin(), cols.end(), to_u32(c)) != cols.end(); };
    EXPECT_TRUE(has(palette::PANEL)) << "box not filled with the panel colour";
    EXPECT_FALSE(has(palette::BG)) << "box filled with the background colour";
    EXPECT_TRUE(has(palette::BORDER)) << "no border of a widget at rest";
  }
}

TEST(SettingsPanel, SlidersAndDragFieldsAreFilledLikeWidgetsAndTextFieldsLikeWells) {
  Panel p;
  struct Case {
    const char* id;
    Rgb fill, not_fill;
  };
  const Case cases[] = {
      {"##volume", palette::PANEL, palette::BG},   {"##cooldown", palette::PANEL, palette::BG},
      {"##max_minutes", palette::PANEL, palette::BG}, {"##prefix", palette::BG, palette::PANEL},
      {"##ws_url", palette::BG, palette::PANEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto rect = p.find(c.id);
    ASSERT_TRUE(rect.has_value());
    EXPECT_NEAR(rect->GetHeight(), INTERACT_HEIGHT, 1.0f);
    p.gui.frame(p.draw);
    const auto cols = colours_in(p.settings_window(), rect->Min.y + 1, rect->Max.y - 1);
    EXPECT_NE(std::find(cols.begin(), cols.end(), to_u32(c.fill)), cols.end());
    EXPECT_EQ(std::find(cols.begin(), cols.end(), to_u32(c.not_fill)), cols.end());
  }
}

TEST(SettingsPanel, ClickingTheCheckBoxAndAnotherRoleMarksAChange) {
  Panel p;
  const auto box = p.find("Aceptar enlaces de YouTube");
  ASSERT_TRUE(box.has_value());
  const bool before = p.app->config.command.allow_urls;
  p.gui.click(ImVec2(box->Min.x + 2, box->GetCenter().y), p.draw);
  EXPECT_NE(p.app->config.command.allow_urls, before);
  EXPECT_TRUE(p.app->save_due.has_value());

  p.app->save_due.reset();
  const auto chosen = p.find("Todos");  // the default role
  ASSERT_TRUE(chosen.has_value());
  p.gui.click(ImVec2(chosen->Min.x + 2, chosen->GetCenter().y), p.draw);
  EXPECT_FALSE(p.app->save_due.has_value());  // the role already chosen
  const auto other = p.find("Suscriptores");
  ASSERT_TRUE(other.has_value());
  p.gui.click(ImVec2(other->Min.x + 2, other->GetCenter().y), p.draw);
  EXPECT_EQ(p.app->config.command.min_role, config::MinRole::Suscriptores);
  EXPECT_TRUE(p.app->save_due.has_value());
}

}  // namespace
}  // namespace quelvo::ui
