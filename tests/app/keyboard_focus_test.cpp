// Keyboard use of the whole window: Tab and Shift+Tab reach every control in reading order
// (header, main view, settings), the focused control shows a whole focus frame and stays in
// sight with the heading above it, Space or Enter activates it, and the arrow keys step a
// slider or drag field or scroll the queue. Text fields take the keyboard when Tab reaches
// them, and Tab leaves them again.
#include "ui/focus_ring.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "app_for_test.hpp"
#include "headless_gui.hpp"
#include "support/temp_dir.hpp"
#include "ui/app.hpp"
#include "ui/theme.hpp"
#include "views/window_fixture.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;
using engine::EngineCommand;

struct Window {
  testing::TempDir dir;
  sync::Receiver<EngineCommand> engine_rx;
  std::unique_ptr<MainApp> app;
  testing::HeadlessGui gui{ImVec2(DEFAULT_WINDOW_WIDTH, DEFAULT_WINDOW_HEIGHT)};
  testing::HeadlessGui::Draw draw;

  Window() {
    app = testing::app_for_test(config::AppPaths{dir.path() / "cfg", dir.path() / "cache"}, Clock::now(), engine_rx);
    app->shared()->update([](engine::SharedState& s) {
      s.now_playing = engine::NowPlaying{engine::SharedText("Canción"), engine::SharedText("Canal"),
                                         engine::SharedText("ana"), 10s, 150s};
    });
    draw = [this] {
      Frame f;
      app->ui(f);
    };
    gui.frame(draw);
    gui.frame(draw);
  }
  // A key, as the window draws it: two frames after its press (the second takes its release),
  // one more after its release.
  void key(ImGuiKey k, bool shift = false) {
    gui.press(k, draw, false, shift);
    gui.frame(draw);
    gui.frame(draw);
  }
  void tabs(int n) {
    for (int i = 0; i < n; ++i) key(ImGuiKey_Tab);
  }
  // Frames until ImGui's input queue is empty, and one more, as the window draws them.
  void drain() {
    do gui.frame(draw);
    while (gui.input_left());
    gui.frame(draw);
  }
  ImGuiID settings_id(const char* label) {
    ImGuiWindow* w = gui.window_named("##settings_scroll");
    EXPECT_NE(w, nullptr);
    return w ? testing::HeadlessGui::id_in(*w, label) : 0;
  }
  std::vector<EngineCommand::Value> sent() {
    std::vector<EngineCommand::Value> out;
    while (auto cmd = engine_rx.try_recv()) out.push_back(std::move(cmd->value));
    return out;
  }
};

template <class T>
bool sent_one(const std::vector<EngineCommand::Value>& cmds) {
  return cmds.size() == 1 && std::holds_alternative<T>(cmds[0]);
}

TEST(KeyboardFocus, TabReachesTheButtonsOfTheMainViewInReadingOrderAndSpaceOrEnterPressesThem) {
  struct Case {
    int tabs;
    ImGuiKey key;
    bool (*check)(const std::vector<EngineCommand::Value>&);
    const char* what;
  };
  const Case cases[] = {
      {1, ImGuiKey_Space, sent_one<EngineCommand::Connect>, "Conectar"},
      {1, ImGuiKey_Enter, sent_one<EngineCommand::Connect>, "Conectar"},
      {2, ImGuiKey_Space, sent_one<EngineCommand::Pause>, "Pausar"},
      {3, ImGuiKey_Enter, sent_one<EngineCommand::Skip>, "Saltar"},
      {4, ImGuiKey_Space, sent_one<EngineCommand::ClearQueue>, "Detener"},
      {5, ImGuiKey_RightArrow, sent_one<EngineCommand::SetVolume>, "the volume slider"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    w.tabs(c.tabs);
    EXPECT_TRUE(w.sent().empty()) << "Tab alone sent a command";
    w.key(c.key);
    const auto cmds = w.sent();
    EXPECT_TRUE(c.check(cmds)) << cmds.size() << " commands";
    if (c.key == ImGuiKey_RightArrow && !cmds.empty() && std::holds_alternative<EngineCommand::SetVolume>(cmds[0])) {
      EXPECT_GT(std::get<EngineCommand::SetVolume>(cmds[0]).volume, 0.6f);
    }
  }
}

// Presses that all came within one frame (quick taps, or keys typed during a slow frame): ImGui
// hands each press and each release to a frame of its own, and every press counts, in order.
TEST(KeyboardFocus, PressesThatCameWithinOneFrameAreAllTakenInOrder) {
  using Tap = testing::HeadlessGui::Tap;
  const Tap tab{ImGuiKey_Tab}, back{ImGuiKey_Tab, true}, space{ImGuiKey_Space}, enter{ImGuiKey_Enter};
  struct Case {
    const char* what;
    std::vector<Tap> taps;
    std::size_t commands;
    std::size_t command;  // the index of each command's alternative
  };
  const auto index_of = [](EngineCommand::Value v) { return v.index(); };
  const Case cases[] = {
      {"three Tabs, then Enter: Saltar", {tab, tab, tab, enter}, 1, index_of(EngineCommand::Skip{})},
      {"two Tabs, then Space: Pausar", {tab, tab, space}, 1, index_of(EngineCommand::Pause{})},
      {"five Tabs and two Shift+Tabs, then Space: Saltar", {tab, tab, tab, tab, tab, back, back, space}, 1,
       index_of(EngineCommand::Skip{})},
      {"a Tab, then Space twice: Conectar twice", {tab, space, space}, 2, index_of(EngineCommand::Connect{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    w.gui.tap_all(c.taps);
    w.drain();
    const auto cmds = w.sent();
    ASSERT_EQ(cmds.size(), c.commands);
    for (const auto& cmd : cmds) EXPECT_EQ(cmd.index(), c.command);
  }
}

TEST(KeyboardFocus, TheSettingsControlsFollowAndTextFieldsTakeTheKeyboard) {
  Window w;
  w.tabs(6);  // Conectar, Pausar, Saltar, Detener, volume (an empty queue is no stop), the server field
  EXPECT_EQ(w.gui.context().ActiveId, w.settings_id("##ws_url"));
  w.tabs(1);
  EXPECT_EQ(w.gui.context().ActiveId, w.settings_id("##prefix"));
  w.gui.press(ImGuiKey_End, w.draw);
  w.gui.type("x", w.draw);
  EXPECT_EQ(w.app->config().command.prefix, "!djx");

  // Tab leaves the field; Space then toggles the check box and types nothing.
  const bool urls = w.app->config().command.allow_urls;
  w.tabs(1);
  EXPECT_NE(w.gui.context().ActiveId, w.settings_id("##prefix"));
  w.key(ImGuiKey_Space);
  EXPECT_EQ(w.app->config().command.prefix, "!djx");
  EXPECT_NE(w.app->config().command.allow_urls, urls);

  w.tabs(2);  // Todos, Seguidores
  w.key(ImGuiKey_Enter);
  EXPECT_EQ(w.app->config().command.min_role, config::MinRole::Seguidores);

  w.tabs(3);  // Suscriptores, the volume slider, the cooldown field
  const auto cooldown = w.app->config().limits.user_cooldown_seconds;
  w.key(ImGuiKey_RightArrow);
  EXPECT_EQ(w.app->config().limits.user_cooldown_seconds, cooldown + 1);
  w.key(ImGuiKey_Enter);  // typing into the field
  EXPECT_EQ(w.gui.context().ActiveId, w.settings_id("##cooldown"));
  w.key(ImGuiKey_Escape);
  EXPECT_EQ(w.gui.context().ActiveId, 0u);

  // Shift+Tab goes back: from the start of the ring to its end, "Examinar…", then the path.
  Window back;
  back.key(ImGuiKey_Tab, true);
  back.key(ImGuiKey_Tab, true);
  EXPECT_EQ(back.gui.context().ActiveId, back.settings_id("##ytdlp_path"));
  // Enter leaves the field as before, and Tab goes on from it.
  back.key(ImGuiKey_Enter);
  EXPECT_EQ(back.gui.context().ActiveId, 0u);
  back.tabs(1);
  EXPECT_EQ(back.gui.context().ActiveId, 0u) << "\"Examinar…\" takes the focus, not the keyboard";
  back.tabs(1);
  EXPECT_EQ(back.gui.context().ActiveId, 0u) << "the ring starts again at Conectar";
  back.key(ImGuiKey_Space);
  EXPECT_TRUE(sent_one<EngineCommand::Connect>(back.sent()));
}

// Vertices in `colour` drawn by the windows named `part` (texts in that colour included).
int vertices_in(testing::HeadlessGui& gui, std::string_view part, Rgb colour) {
  int n = 0;
  for (ImGuiWindow* w : gui.context().Windows) {
    if (!w->WasActive || std::string_view(w->Name).find(part) == std::string_view::npos) continue;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == to_u32(colour);
  }
  return n;
}

TEST(KeyboardFocus, TheFocusedControlShowsAFocusFrame) {
  Window w;
  // The header's status text is drawn in the text colour too; the frame adds to it.
  const int at_rest = vertices_in(w.gui, "##top", palette::TEXT);
  w.tabs(1);
  EXPECT_GT(vertices_in(w.gui, "##top", palette::TEXT), at_rest) << "no focus frame around \"Conectar\"";
  w.tabs(1);
  EXPECT_EQ(vertices_in(w.gui, "##top", palette::TEXT), at_rest) << "the frame stayed when the focus moved on";

  // A click beside every control takes the focus away: Space then presses nothing.
  w.key(ImGuiKey_Tab, true);
  ASSERT_GT(vertices_in(w.gui, "##top", palette::TEXT), at_rest);
  w.gui.click(ImVec2(300, 500), w.draw);  // the empty queue
  EXPECT_EQ(vertices_in(w.gui, "##top", palette::TEXT), at_rest);
  w.key(ImGuiKey_Space);
  EXPECT_TRUE(w.sent().empty());
}

TEST(KeyboardFocus, TheQueueScrollsWithTheArrowAndPageKeys) {
  Window w;
  w.app->shared()->update([](engine::SharedState& s) {
    for (int i = 0; i < 60; ++i)
      s.queue_rows.push_back(
          {engine::SharedText("canción " + std::to_string(i)), engine::SharedText("ana"), 150s, true});
  });
  w.gui.frame(w.draw);
  w.tabs(6);  // Conectar, Pausar, Saltar, Detener, volume, the queue (longer than its area)
  ImGuiWindow* queue = w.gui.window_named("##queue");
  ASSERT_NE(queue, nullptr);
  const float row = INTERACT_HEIGHT + ITEM_SPACING;
  const float page = queue->Size.y - row;
  ASSERT_GT(queue->ScrollMax.y, 2 * page);
  struct Step {
    ImGuiKey key;
    float want;
  };
  const Step steps[] = {
      {ImGuiKey_DownArrow, row},        {ImGuiKey_DownArrow, 2 * row}, {ImGuiKey_UpArrow, row},
      {ImGuiKey_PageDown, row + page},  {ImGuiKey_PageUp, row},        {ImGuiKey_End, queue->ScrollMax.y},
      {ImGuiKey_DownArrow, queue->ScrollMax.y}, {ImGuiKey_Home, 0.0f}, {ImGuiKey_UpArrow, 0.0f},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "key " << s.key << ", want " << s.want);
    w.key(s.key);
    EXPECT_NEAR(queue->Scroll.y, s.want, 0.5f);
  }
  EXPECT_TRUE(w.sent().empty()) << "scrolling sent a command";
}

// The opaque vertices in the text colour that the settings scroll area draws on the line
// `y` (± 1.5 points), outside every glyph: the focus frame's top edge.
std::pair<float, float> frame_edge_at(testing::HeadlessGui& gui, float y) {
  ImGuiWindow* w = gui.window_named("##settings_scroll");
  float lo = 1e9f, hi = -1e9f;
  if (!w) return {lo, hi};
  for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
    if (v.col != to_u32(palette::TEXT) || std::abs(v.pos.y - y) > 1.5f) continue;
    lo = std::min(lo, v.pos.x);
    hi = std::max(hi, v.pos.x);
  }
  return {lo, hi};
}

TEST(KeyboardFocus, TheFocusFrameOfAFullWidthSettingsControlIsWhole) {
  Window w;
  w.tabs(6);  // to the server field, the panel's first control
  ImGuiWindow* panel = w.gui.window_named("##settings_scroll");
  ASSERT_NE(panel, nullptr);
  const ImGuiID field = w.settings_id("##ws_url");
  ASSERT_EQ(w.app->focus_ring().focused(), field);
  const auto rect = w.gui.find_item(field, panel->Pos.x + panel->Size.x / 2, panel->Pos.y, panel->Pos.y + 200, w.draw);
  ASSERT_TRUE(rect.has_value());
  // The field spans the panel's content; its frame's top edge stands FRAME_REACH above it.
  const auto [lo, hi] = frame_edge_at(w.gui, rect->Min.y - FocusRing::FRAME_REACH + 1.0f);
  ASSERT_LT(lo, hi) << "no focus frame";
  const ImRect clip = panel->InnerClipRect;
  EXPECT_GE(lo, clip.Min.x - 0.5f) << "the frame is cut off at the left";
  EXPECT_LE(hi, clip.Max.x + 0.5f) << "the frame is cut off at the right";
  EXPECT_GT(hi - lo, panel->InnerRect.GetWidth() * 0.8f) << "the frame is not the field's";
}

TEST(KeyboardFocus, ShiftTabKeepsTheHeadingAboveTheFocusedControlInSight) {
  // The first control under each heading of the settings panel.
  const std::pair<const char*, const char*> firsts[] = {
      {"##ytdlp_path", "RUTA DE YT-DLP"}, {"##cooldown", "LÍMITES"}, {"##volume", "VOLUMEN"},
      {"Todos", "QUIÉN PUEDE PEDIR"},     {"##prefix", "COMANDO"},   {"##ws_url", "SERVIDOR DE TIKFINITY"}};
  Window w;
  std::size_t checked = 0;
  for (int i = 0; i < 40 && checked < std::size(firsts); ++i) {
    w.key(ImGuiKey_Tab, true);
    for (const auto& [id, heading] : firsts) {
      if (w.app->focus_ring().focused() != w.settings_id(id)) continue;
      SCOPED_TRACE(id);
      ++checked;
      const ImGuiWindow* panel = w.gui.window_named("##settings_scroll");
      std::string in_sight;
      for (const auto& g : w.gui.glyphs("##settings_scroll"))
        if (panel->InnerClipRect.Contains(g.box)) text::append_utf8(in_sight, g.ch);
      EXPECT_NE(in_sight.find(testing::as_drawn(heading)), std::string::npos)
          << "the heading is out of sight: " << in_sight << ", scrolled " << panel->Scroll.y;
    }
  }
  EXPECT_EQ(checked, std::size(firsts));
}

// Whichever way the focus comes to a settings control, the panel's title and headings are
// never cut by the panel's top edge (what is scrolled into sight stands below them); the first
// field shows the panel from its top.
TEST(KeyboardFocus, FocusingASettingsControlCutsNoHeadingInHalf) {
  const char* headings[] = {"AJUSTES", "SERVIDOR DE TIKFINITY", "COMANDO", "QUIÉN PUEDE PEDIR",
                            "VOLUMEN",  "LÍMITES",               "RUTA DE YT-DLP"};
  Window w;
  const ImGuiID first = w.settings_id("##ws_url");
  const ImGuiID last = w.settings_id("Examinar…");
  // Back from the start of the ring to its end (the panel scrolls down), up the panel to its
  // first field, then on down to its last control.
  int seen = 0;
  bool reached_first = false, reached_last_again = false;
  for (int i = 0; i < 60 && !reached_last_again; ++i) {
    w.key(ImGuiKey_Tab, !reached_first);
    const ImGuiID focused = w.app->focus_ring().focused();
    if (focused == first) reached_first = true;
    else if (reached_first && focused == last) reached_last_again = true;
    const ImGuiWindow* panel = w.gui.window_named("##settings_scroll");
    ASSERT_NE(panel, nullptr);
    const ImRect clip = panel->InnerClipRect;
    const auto glyphs = w.gui.glyphs("##settings_scroll");
    for (const char* heading : headings) {
      const auto at = testing::find_word(glyphs, heading);
      if (!at) continue;
      if (at->Max.y <= clip.Min.y || at->Min.y >= clip.Max.y) continue;  // out of sight
      ++seen;
      EXPECT_GE(at->Min.y, clip.Min.y - 0.5f) << heading << " is cut by the panel's top edge: " << at->Min.y << ".." << at->Max.y << " in " << clip.Min.y
          << ".." << clip.Max.y << ", scrolled " << panel->Scroll.y << ", step " << i;
    }
    if (focused == first) {
      EXPECT_EQ(panel->Scroll.y, 0.0f) << "the first field does not show the panel from its top";
    }
  }
  EXPECT_TRUE(reached_last_again);
  EXPECT_GT(seen, 0);
}

// A control with the focus that goes away (the player controls once "Detener" has emptied the
// queue, or once the track ends) takes the focus frame with it: the frame never stands on a
// field that the keyboard does not reach, Space presses nothing, and Tab goes on from the
// place the control had. A control that only changes its label keeps the focus.
TEST(KeyboardFocus, AControlThatGoesAwayTakesTheFocusWithItAndTabGoesOnFromItsPlace) {
  struct Case {
    const char* what;
    int tabs;
    ImGuiKey press;  // ImGuiKey_None: the view changes by itself
  };
  const Case cases[] = {
      {"Detener, pressed", 4, ImGuiKey_Space},
      {"Saltar, when the track ends", 3, ImGuiKey_None},
      {"the volume slider, when the track ends", 5, ImGuiKey_None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    w.tabs(c.tabs);
    if (c.press != ImGuiKey_None) w.key(c.press);
    w.sent();
    w.app->shared()->update([](engine::SharedState& s) { s.now_playing.reset(); });
    const auto before = w.app->config();
    for (int i = 0; i < 3; ++i) {
      w.gui.frame(w.draw);
      for (const char* field : {"##ws_url", "##prefix", "##ytdlp_path"}) {
        const ImGuiID id = w.settings_id(field);
        if (w.app->focus_ring().focused() == id) {
          EXPECT_EQ(w.gui.context().ActiveId, id) << "the focus frame is on " << field << " but it does not take typing";
        }
      }
    }
    w.key(ImGuiKey_Space);
    EXPECT_TRUE(w.sent().empty()) << "Space pressed a control that the focus fell to";
    EXPECT_EQ(w.app->config().command.prefix, before.command.prefix);
    EXPECT_EQ(w.app->config().command.allow_urls, before.command.allow_urls);
    // Nothing of the main view is left to follow it: Tab reaches the settings' first field.
    w.tabs(1);
    EXPECT_EQ(w.app->focus_ring().focused(), w.settings_id("##ws_url"));
    EXPECT_EQ(w.gui.context().ActiveId, w.settings_id("##ws_url"));
  }

  // "Pausar" becomes "Reanudar" at the same place: the focus stays on it.
  Window w;
  w.tabs(2);
  w.key(ImGuiKey_Space);
  ASSERT_TRUE(sent_one<EngineCommand::Pause>(w.sent()));
  w.app->shared()->update([](engine::SharedState& s) { s.paused = true; });
  w.gui.frame(w.draw);
  w.key(ImGuiKey_Space);
  EXPECT_TRUE(sent_one<EngineCommand::Resume>(w.sent()));
}

}  // namespace
}  // namespace quelvo::ui
