// The settings panel drawn by the real frame function in a headless GUI: a field keeps what is
// typed while it has the keyboard and takes the correction when it is left; check boxes and
// radio buttons are interact-height widgets in the theme's widget colours.
#include "ui/settings/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "app_for_test.hpp"
#include "config/config.hpp"
#include "headless_gui.hpp"
#include "log/capture.hpp"
#include "support/temp_dir.hpp"
#include "text/unicode.hpp"
#include "ui/app.hpp"
#include "ui/theme.hpp"
#include "support/x_server.hpp"
#include "views/window_fixture.hpp"

#include "support/x_client.hpp"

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
    app->set_clock([this] { return now; });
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
    return gui.find_item(id_of(label), w.InnerRect.Min.x + w.WindowPadding.x + 6.0f, w.Pos.y, w.Pos.y + w.Size.y, draw);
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

// The drawn text of the settings panel, as the test font draws it (no blanks, '?' past Latin-1).
std::string panel_text(Panel& p) { return p.gui.drawn_text("##settings"); }
using testing::as_drawn;
using testing::find_word;

// Clicks into the field and selects its whole text.
void select_all_of(Panel& p, const char* field) {
  const auto rect = p.find(field);
  ASSERT_TRUE(rect.has_value()) << field;
  p.gui.click(rect->GetCenter(), p.draw);
  ASSERT_EQ(p.gui.context().ActiveId, p.id_of(field)) << "the field did not take the keyboard";
  p.gui.press(ImGuiKey_A, p.draw, true);
}

TEST(SettingsPanel, AFieldKeepsWhatIsTypedWhileItHasTheKeyboardAndTakesTheCorrectionWhenLeft) {
  struct Case {
    const char* field;
    std::string typed;  // "" clears the field
    std::function<const std::string&(const config::Config&)> key;
    std::string corrected;
    ImGuiKey leave;  // Enter, or Tab to the next control
    bool warns;      // the prefix's warning shows while the text is invalid
  };
  const Case cases[] = {
      {"##ws_url", "ws:/", [](const config::Config& c) -> const std::string& { return c.chat.ws_url; },
       std::string(config::DEFAULT_WS_URL), ImGuiKey_Enter, false},
      {"##prefix", "", [](const config::Config& c) -> const std::string& { return c.command.prefix; }, "!dj", ImGuiKey_Tab, true},
  };
  const std::string warning = as_drawn("Sin espacios, de 1 a 16 caracteres.");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    log::Capture cap;
    Panel p;
    select_all_of(p, c.field);
    if (c.typed.empty()) p.gui.press(ImGuiKey_Backspace, p.draw);
    else p.gui.type(c.typed, p.draw);
    ASSERT_EQ(c.key(p.app->config()), c.typed);

    // Two seconds of frames 100 ms apart, well past the autosave's half second.
    for (int i = 0; i < 20; ++i) {
      p.now += 100ms;
      p.gui.frame(p.draw);
      ASSERT_EQ(p.field_text(), c.typed) << "the field was rewritten while typed in, after " << (i + 1) * 100 << " ms";
      ASSERT_EQ(c.key(p.app->config()), c.typed);
      if (c.warns) {
        ASSERT_NE(panel_text(p).find(warning), std::string::npos) << "the warning went, " << (i + 1) * 100;
      }
    }
    EXPECT_EQ(p.gui.context().ActiveId, p.id_of(c.field));
    EXPECT_EQ(cap.count("configuración guardada"), 0u) << "an invalid text was saved while typed in";
    EXPECT_EQ(p.applied(), 0u);

    // Leaving the field corrects, saves and sends it at once.
    p.gui.press(c.leave, p.draw);
    EXPECT_NE(p.gui.context().ActiveId, p.id_of(c.field));
    EXPECT_EQ(c.key(p.app->config()), c.corrected);
    EXPECT_EQ(cap.count("ajuste corregido"), 1u);
    EXPECT_EQ(cap.count("configuración guardada"), 1u);
    EXPECT_EQ(p.applied(), 1u);
    EXPECT_FALSE(p.app->settings().pending());
    p.gui.frame(p.draw);
    EXPECT_NE(panel_text(p).find(as_drawn(c.corrected)), std::string::npos) << "the field does not show the correction";
    if (c.warns) {
      EXPECT_EQ(panel_text(p).find(warning), std::string::npos);
    }
    for (int i = 0; i < 10; ++i) {
      p.now += 100ms;
      p.gui.frame(p.draw);
    }
    EXPECT_EQ(cap.count("configuración guardada"), 1u) << "saved again";
  }
}

TEST(SettingsPanel, AValidTextIsSavedOnTheDeadlineWhileTheFieldKeepsTheKeyboard) {
  log::Capture cap;
  Panel p;
  select_all_of(p, "##ws_url");
  const std::string url = "ws://127.0.0.1:9999/";
  p.gui.type(url, p.draw);
  for (int i = 0; i < 6; ++i) {
    p.now += 100ms;
    p.gui.frame(p.draw);
  }
  EXPECT_EQ(cap.count("configuración guardada"), 1u);
  EXPECT_EQ(p.applied(), 1u);
  EXPECT_EQ(p.app->config().chat.ws_url, url);
  EXPECT_EQ(p.field_text(), url);
  EXPECT_EQ(p.gui.context().ActiveId, p.id_of("##ws_url"));
  EXPECT_NE(testing::read_file(p.dir.path() / "cfg" / "config.toml").find(url), std::string::npos);
  // Leaving it changes nothing more: the text was valid.
  p.gui.press(ImGuiKey_Enter, p.draw);
  EXPECT_EQ(cap.count("configuración guardada"), 1u);
  EXPECT_EQ(p.applied(), 0u);
}

// Characters beyond U+FFFF (emoji, a ZWJ family, styled letters) stay whole, each of them, when
// another character is typed, deleted or pasted beside them, and the field saves them whole.
TEST(SettingsPanel, AFieldKeepsEveryCharacterBeyondUFFFFWhenTypingDeletingOrPastingBesideIt) {
  struct Case {
    const char* field;
    std::function<std::string&(config::Config&)> key;
    std::string text;
  };
  const Case cases[] = {
      {"##prefix", [](config::Config& c) -> std::string& { return c.command.prefix; }, "🎵dj"},
      {"##ws_url", [](config::Config& c) -> std::string& { return c.chat.ws_url; }, "ws://127.0.0.1:21213/𝓐𝓷𝓪"},
      {"##ytdlp_path", [](config::Config& c) -> std::string& { return c.tools.ytdlp_path; }, "/opt/💖/yt-dlp"},
  };
  const std::string family = "👨\u200D👩\u200D👧";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    log::Capture cap;
    Panel p;
    c.key(p.app->settings().edit()) = c.text;
    p.gui.context().IO.DisplaySize = ImVec2(900, 1200);  // the whole panel in sight
    p.gui.frame(p.draw);
    const auto rect = p.find(c.field);
    ASSERT_TRUE(rect.has_value());
    p.gui.click(rect->GetCenter(), p.draw);
    ASSERT_EQ(p.gui.context().ActiveId, p.id_of(c.field)) << "the field did not take the keyboard";
    const auto now = [&] { return c.key(p.app->settings().edit()); };
    const auto first_char = [](const std::string& t) {
      std::size_t end = 0;
      text::next_scalar(t, end);
      return t.substr(0, end);
    };

    p.gui.press(ImGuiKey_End, p.draw);
    p.gui.type("x", p.draw);
    EXPECT_EQ(now(), c.text + "x") << "a letter typed at the end";
    p.gui.press(ImGuiKey_Backspace, p.draw);
    EXPECT_EQ(now(), c.text) << "the letter deleted again";
    p.gui.press(ImGuiKey_Home, p.draw);
    p.gui.type("🔥", p.draw);
    EXPECT_EQ(now(), "🔥" + c.text) << "an emoji typed at the start";
    p.gui.press(ImGuiKey_Delete, p.draw);
    EXPECT_EQ(now(), "🔥" + c.text.substr(first_char(c.text).size())) << "the next character deleted whole";
    p.gui.press(ImGuiKey_Backspace, p.draw);
    p.gui.type(first_char(c.text), p.draw);
    EXPECT_EQ(now(), c.text) << "the emoji deleted, the first character typed back";
    ImGui::SetClipboardText(family.c_str());
    p.gui.press(ImGuiKey_End, p.draw);
    p.gui.press(ImGuiKey_V, p.draw, true);
    EXPECT_EQ(now(), c.text + family) << "a family pasted at the end";
    EXPECT_EQ(p.field_text(), c.text + family);

    p.gui.press(ImGuiKey_Enter, p.draw);
    p.now += 600ms;  // past the autosave's half second
    p.gui.frame(p.draw);
    EXPECT_EQ(cap.count("ajuste corregido"), 0u);
    EXPECT_EQ(now(), c.text + family);
    config::Config saved = config::Config::load(p.dir.path() / "cfg").config;
    EXPECT_EQ(c.key(saved), c.text + family)
        << "the file holds:\n" << testing::read_file(p.dir.path() / "cfg" / "config.toml");
  }
}

TEST(SettingsPanel, TheVolumeHandleNeverCoversItsValue) {
  Panel p;
  auto slider = p.find("##volume");
  ASSERT_TRUE(slider.has_value());
  // find() gives the height; the width from the pointer moved across the slider's middle.
  const ImGuiWindow& panel = p.settings_window();
  float lo = 1e9f, hi = -1e9f;
  for (float x = panel.Pos.x; x < panel.Pos.x + panel.Size.x; x += 1.0f) {
    p.gui.context().IO.MousePos = ImVec2(x, slider->GetCenter().y);
    p.gui.frame(p.draw);
    if (p.gui.context().HoveredId != p.id_of("##volume")) continue;
    lo = std::min(lo, x);
    hi = std::max(hi, x + 1.0f);
  }
  p.gui.context().IO.MousePos = ImVec2(-1000, -1000);
  slider->Min.x = lo;
  slider->Max.x = hi;
  ASSERT_LT(lo, hi);
  for (int percent : {0, 45, 50, 55, 60, 100}) {
    SCOPED_TRACE(percent);
    p.app->settings().edit().player.volume = static_cast<float>(percent) / 100.0f;
    p.gui.frame(p.draw);
    const auto value = find_word(p.gui.glyphs("##settings"), std::to_string(percent) + " %");
    ASSERT_TRUE(value.has_value()) << panel_text(p);
    EXPECT_TRUE(value->Min.x >= slider->Max.x || value->Max.x <= slider->Min.x) << "the value is drawn on the slider";
    EXPECT_LT(std::abs(value->GetCenter().y - slider->GetCenter().y), 4.0f) << "the value is not beside the slider";
  }
  EXPECT_FALSE(p.app->settings().pending()) << "showing the volume changed it";
}

TEST(SettingsPanel, EachLimitCaptionStandsCloserToItsFieldThanToTheNext) {
  Panel p;
  p.gui.context().IO.DisplaySize = ImVec2(900, 1200);  // the whole panel in sight
  p.gui.frame(p.draw);
  const char* ids[] = {"##cooldown", "##max_minutes", "##max_queue", "##per_user", "##download"};
  const char* captions[] = {"Espera entre pedidos", "Duración máxima", "Canciones en cola", "Pedidos por persona",
                            "Descarga máxima"};
  std::optional<ImRect> fields[5];
  for (int i = 0; i < 5; ++i) {
    fields[i] = p.find(ids[i]);
    ASSERT_TRUE(fields[i].has_value()) << ids[i];
  }
  const auto glyphs = p.gui.glyphs("##settings");
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(captions[i]);
    const auto caption = find_word(glyphs, captions[i]);
    ASSERT_TRUE(caption.has_value());
    const float above = caption->Min.y - fields[i]->Max.y;
    const float below = fields[i + 1]->Min.y - caption->Max.y;
    EXPECT_GT(above, 0.0f);
    EXPECT_GE(below, above + 6.0f) << "above " << above << ", below " << below;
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
  EXPECT_EQ(p.app->config().command.prefix, "!djxy");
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

// A number typed outside a field's bounds is moved to the nearer bound, and the field, still
// being typed into, shows that bound: what it shows is what is kept and saved.
TEST(SettingsPanel, ANumberTypedOutsideItsBoundsShowsTheBoundItIsSavedAs) {
  struct Case {
    const char* field;
    std::string typed;
    std::string shown;
    std::function<double(const config::Config&)> key;
    double kept;
  };
  const Case cases[] = {
      {"##max_queue", "999", "500", [](const config::Config& c) { return double(c.limits.max_queue); }, 500},
      {"##max_queue", "250", "250", [](const config::Config& c) { return double(c.limits.max_queue); }, 250},
      {"##cooldown", "5000", "3600", [](const config::Config& c) { return double(c.limits.user_cooldown_seconds); }, 3600},
      {"##max_minutes", "90", "60", [](const config::Config& c) { return double(c.player.max_track_seconds); }, 3600},
      {"##per_user", "0", "1", [](const config::Config& c) { return double(c.limits.max_per_user_in_queue); }, 1},
      {"##download", "12345", "500", [](const config::Config& c) { return double(c.limits.max_download_mb); }, 500},
      {"##volume", "150", "100", [](const config::Config& c) { return double(c.player.volume); }, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + std::string(" typed as ") + c.typed);
    Panel p;
    p.gui.context().IO.DisplaySize = ImVec2(900, 1200);  // the whole panel in sight
    p.gui.frame(p.draw);
    for (int i = 0; i < 30 && p.app->focus_ring().focused() != p.id_of(c.field); ++i) {
      p.gui.press(ImGuiKey_Tab, p.draw);
      p.gui.frame(p.draw);
    }
    ASSERT_EQ(p.app->focus_ring().focused(), p.id_of(c.field));
    p.gui.press(ImGuiKey_Enter, p.draw);  // typing into the field, its text selected
    p.gui.frame(p.draw);
    ASSERT_EQ(p.gui.context().ActiveId, p.id_of(c.field)) << "the field is not being typed into";
    p.gui.type(c.typed, p.draw);
    for (int i = 0; i < 6; ++i) {  // past the autosave's half second
      p.now += 100ms;
      p.gui.frame(p.draw);
      ASSERT_EQ(p.field_text(), c.shown) << "after " << (i + 1) * 100 << " ms";
    }
    EXPECT_EQ(p.gui.context().ActiveId, p.id_of(c.field)) << "the field stopped taking typing";
    EXPECT_DOUBLE_EQ(c.key(p.app->config()), c.kept);
    EXPECT_DOUBLE_EQ(c.key(config::Config::load(p.dir.path() / "cfg").config), c.kept)
        << "the file holds:\n" << testing::read_file(p.dir.path() / "cfg" / "config.toml");
    // Typing goes on from the shown number.
    p.gui.press(ImGuiKey_Backspace, p.draw);
    p.gui.frame(p.draw);
    EXPECT_EQ(p.field_text(), c.shown.substr(0, c.shown.size() - 1));
  }
}

TEST(SettingsPanel, ClickingTheCheckBoxAndAnotherRoleMarksAChange) {
  Panel p;
  const auto box = p.find("Aceptar enlaces de YouTube");
  ASSERT_TRUE(box.has_value());
  const bool before = p.app->config().command.allow_urls;
  p.gui.click(ImVec2(box->Min.x + 2, box->GetCenter().y), p.draw);
  EXPECT_NE(p.app->config().command.allow_urls, before);
  EXPECT_TRUE(p.app->settings().pending());

  p.app->settings().save_pending();
  const auto chosen = p.find("Todos");  // the default role
  ASSERT_TRUE(chosen.has_value());
  p.gui.click(ImVec2(chosen->Min.x + 2, chosen->GetCenter().y), p.draw);
  EXPECT_FALSE(p.app->settings().pending());  // the role already chosen
  const auto other = p.find("Suscriptores");
  ASSERT_TRUE(other.has_value());
  p.gui.click(ImVec2(other->Min.x + 2, other->GetCenter().y), p.draw);
  EXPECT_EQ(p.app->config().command.min_role, config::MinRole::Suscriptores);
  EXPECT_TRUE(p.app->settings().pending());
}

// A change made just before "Examinar…" is not held back behind the chooser, which holds the
// window's frames and with them the autosave: while the chooser is open, config.toml already
// holds the new role and the engine has it (so a follower is let in, and neither SIGKILL nor a
// lost display meanwhile can lose it). The test's clock stands still: the half second of the
// autosave never passes.
TEST(SettingsPanel, AChangeJustBeforeTheChooserOpensIsSavedAndSentBeforeItOpens) {
  testing::Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  Panel p;
  const auto role = p.find("Seguidores");
  ASSERT_TRUE(role.has_value());
  p.gui.click(ImVec2(role->Min.x + 2, role->GetCenter().y), p.draw);
  ASSERT_EQ(p.app->config().command.min_role, config::MinRole::Seguidores);
  ASSERT_TRUE(p.app->settings().pending());
  ImGui::SetScrollY(&p.settings_window(), 1e6f);  // the button is at the panel's end
  p.gui.frame(p.draw);
  const auto browse = p.find("Examinar…");
  ASSERT_TRUE(browse.has_value());

  // Looked at from another thread while the chooser holds this one, which it then closes.
  bool chooser_shown = false;
  std::string file_meanwhile;
  std::optional<config::MinRole> sent_meanwhile;
  std::thread looker([&] {
    testing::XClient xc(x.display());
    if (!xc.ok()) return;
    XID chooser = 0;
    chooser_shown = testing::wait_until(
        [&] { return (chooser = xc.window_named("Elige el ejecutable de yt-dlp")) != 0; }, 60s);
    const auto file = p.dir.path() / "cfg" / "config.toml";
    if (std::filesystem::exists(file)) file_meanwhile = testing::read_file(file);
    while (auto cmd = p.engine_rx.try_recv())
      if (auto* a = std::get_if<EngineCommand::ApplyConfig>(&cmd->value)) sent_meanwhile = a->config->command.min_role;
    xc.ask_to_close(chooser);
  });
  p.gui.click(browse->GetCenter(), p.draw);  // returns once the chooser has closed
  looker.join();
  ASSERT_TRUE(chooser_shown) << "no chooser on the display";
  EXPECT_NE(file_meanwhile.find("min_role = \"seguidores\""), std::string::npos) << file_meanwhile;
  EXPECT_EQ(sent_meanwhile, config::MinRole::Seguidores);
}

}  // namespace
}  // namespace quelvo::ui
