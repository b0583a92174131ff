// Long texts in the real window at its default and its least size: the queue row keeps its
// number, title, requester and duration apart and cuts what does not fit with "…"; the
// now-playing lines end in "…" inside the panel; every text of the settings panel is drawn
// whole (the activity list's one-line notices: tests/app/views/activity_test.cpp).
#include "ui/text/fit_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_for_test.hpp"
#include "headless_gui.hpp"
#include "support/temp_dir.hpp"
#include "text/unicode.hpp"
#include "ui/app.hpp"
#include "ui/text/visual_text.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;

const ImVec2 LEAST(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);
const ImVec2 DEFAULT(DEFAULT_WINDOW_WIDTH, DEFAULT_WINDOW_HEIGHT);

// The whole window over a test app; `state` edits what the engine published.
struct Window {
  testing::TempDir dir;
  sync::Receiver<engine::EngineCommand> engine_rx;
  std::unique_ptr<MainApp> app;
  testing::HeadlessGui gui;
  testing::HeadlessGui::Draw draw;

  explicit Window(ImVec2 size, std::filesystem::path config_dir = {}) : gui(size) {
    app = testing::app_for_test(config::AppPaths{config_dir.empty() ? dir.path() / "cfg" : config_dir, dir.path() / "cache"},
                                Clock::now(), engine_rx);
    draw = [this] {
      Frame f;
      app->ui(f);
    };
  }
  template <class F>
  void state(F&& f) {
    app->shared()->update([&](engine::SharedState& s) { f(s); });
  }
  void settle() {
    for (int i = 0; i < 3; ++i) gui.frame(draw);  // panels measure themselves in the first frames
  }
  ImGuiWindow& window(std::string_view part) {
    ImGuiWindow* w = gui.window_named(part);
    EXPECT_NE(w, nullptr) << part;
    return *w;
  }
};

// A text as the test font draws it: no blanks, and '?' for what the font lacks ("…", "—").
std::string as_drawn(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::next_scalar(text, pos);
    if (c == U' ') continue;
    text::append_utf8(out, c > 0xFF ? U'?' : c);
  }
  return out;
}

struct Span {
  float lo = 1e9f, hi = -1e9f;
  int count = 0;
};
Span span_of(const std::vector<testing::HeadlessGui::Glyph>& glyphs, std::u32string_view chars) {
  Span s;
  for (const auto& g : glyphs) {
    if (chars.find(g.ch) == std::u32string_view::npos) continue;
    s.lo = std::min(s.lo, g.box.Min.x);
    s.hi = std::max(s.hi, g.box.Max.x);
    ++s.count;
  }
  return s;
}

TEST(LongTexts, QueueRowKeepsNumberTitleRequesterAndDurationApart) {
  struct Case {
    std::size_t title, requester;
  };
  // Title and requester in full; a long requester; a long title; both long.
  const Case cases[] = {{12, 8}, {10, 120}, {200, 6}, {60, 120}};
  for (ImVec2 size : {LEAST, DEFAULT}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << size.x << "x" << size.y << " title " << c.title << " requester " << c.requester);
      Window w(size);
      w.state([&](engine::SharedState& s) {
        s.queue_rows.push_back({engine::SharedText(std::string(c.title, 'T')),
                                engine::SharedText(std::string(c.requester, 'r')), 150s, true});
      });
      w.settle();
      const auto glyphs = w.gui.glyphs("##queue");
      const Span number = span_of(glyphs, U"1");
      const Span title = span_of(glyphs, U"T");
      const Span requester = span_of(glyphs, U"r");
      const Span duration = span_of(glyphs, U"2:30");
      const Span cut = span_of(glyphs, U"?");
      ASSERT_EQ(number.count, 1);
      ASSERT_EQ(duration.count, 4);
      ASSERT_GT(title.count, 0);
      ASSERT_GT(requester.count, 0);
      EXPECT_LT(number.hi, title.lo);
      EXPECT_LT(title.hi, requester.lo);
      EXPECT_LT(std::max(requester.hi, cut.hi), duration.lo);
      const ImGuiWindow& list = w.window("##queue");
      EXPECT_LE(duration.hi, list.InnerRect.Max.x);
      // What is cut ends in "…": one for each text that does not show whole.
      const int cuts = (title.count < static_cast<int>(c.title)) + (requester.count < static_cast<int>(c.requester));
      EXPECT_EQ(cut.count, cuts);
      if (c.requester == 120) {
        EXPECT_LT(requester.count, 120);
      }
      // A long requester leaves the title the greater share when both are long.
      if (c.title == 60) {
        EXPECT_GT(title.hi - title.lo, requester.hi - requester.lo);
      }
    }
  }
}

TEST(LongTexts, NowPlayingLinesEndInAnEllipsisInsideThePanel) {
  Window w(LEAST);
  w.state([](engine::SharedState& s) {
    s.now_playing = engine::NowPlaying{engine::SharedText(std::string(200, 'T')), engine::SharedText("Canal"),
                                       engine::SharedText(std::string(120, 'r')), 10s, 150s};
  });
  w.settle();
  const auto glyphs = w.gui.glyphs("##central");
  const ImGuiWindow& central = w.window("##central");
  for (const auto& g : glyphs) EXPECT_LE(g.box.Max.x, central.InnerClipRect.Max.x);
  EXPECT_EQ(span_of(glyphs, U"?").count, 2) << "the title and the requester end in \"…\"";
  EXPECT_NE(w.gui.drawn_text("##central").find(as_drawn("· Canal")), std::string::npos)
      << "the uploader still shows after a long requester";
}

TEST(LongTexts, EveryTextOfTheSettingsPanelIsDrawnWhole) {
  std::vector<std::string> panel_texts = {
      "AJUSTES", "SERVIDOR DE TIKFINITY", "COMANDO", "Aceptar enlaces de YouTube", "QUIÉN PUEDE PEDIR", "Todos",
      "Seguidores", "Suscriptores", "VOLUMEN", "LÍMITES", "Espera entre pedidos", "Duración máxima",
      "Canciones en cola", "Pedidos por persona", "Descarga máxima", "RUTA DE YT-DLP", "Examinar…",
      "no se encontró: escribe la ruta o pulsa Examinar", "No está en el PATH ni viene con esta copia de Quelvo",
  };
  for (ImVec2 size : {LEAST, DEFAULT}) {
    SCOPED_TRACE(::testing::Message() << size.x << "x" << size.y);
    // A failed save with a long text: the folder it names cannot be made.
    testing::TempDir blocked;
    testing::write_file(blocked / "una carpeta que no se puede crear", "no es una carpeta");
    Window w(size, blocked / "una carpeta que no se puede crear" / ".config" / "quelvo");
    w.app->settings().changed(Clock::now() - 1s);
    w.settle();
    ASSERT_TRUE(w.app->settings().save_error().has_value());
    panel_texts.push_back(*w.app->settings().save_error());

    // The panel scrolls: what it shows from the top, and scrolled to the end.
    std::string panel = w.gui.drawn_text("##settings");
    ImGui::SetScrollY(&w.window("##settings_scroll"), 1e6f);
    w.settle();
    panel += w.gui.drawn_text("##settings");
    for (const std::string& t : panel_texts) EXPECT_NE(panel.find(as_drawn(t)), std::string::npos) << t;
    panel_texts.pop_back();
  }
}

TEST(FitText, CutsAtCharacterBoundariesAndEndsInAnEllipsis) {
  testing::HeadlessGui gui;
  ImFont* f = gui.context().IO.Fonts->Fonts[0];
  const float w10 = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "0123456789").x;
  const float dots = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "…").x;
  struct Case {
    std::string text;
    float width;
    std::string want;
  };
  const Case cases[] = {
      {"0123456789", w10, "0123456789"},      // fits exactly
      {"", 0.0f, ""},                          // nothing to cut
      {"ab cd", 0.0f, ""},                     // not even "…" fits
      {"ab cd", dots, "…"},                    // only "…"
  };
  for (const auto& c : cases) EXPECT_EQ(fit_text(c.text, f, c.width), c.want) << c.text << " in " << c.width;

  // Every cut is valid UTF-8, fits, and keeps the longest prefix that fits.
  const std::string mixed = "ñandú 東京 😀 ábc def";
  for (float width = dots; width < 400; width += 3) {
    const std::string got = fit_text(mixed, f, width);
    ASSERT_TRUE(text::is_valid_utf8(got)) << width;
    EXPECT_LE(f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, got.c_str()).x, width) << got;
    if (got != mixed) {
      ASSERT_TRUE(got.ends_with("…")) << got;
      EXPECT_FALSE(got.ends_with(" …")) << "a blank before the ellipsis: " << got;
    }
  }
}

TEST(FitText, MeasuresTheJoinedRightToLeftFormThatIsDrawn) {
  testing::HeadlessGui gui;
  ImFont* f = gui.context().IO.Fonts->Fonts[0];
  // Four lam-alef pairs: eight letters written, four ligatures drawn.
  const std::string arabic = "لالالالا";
  const std::string drawn = visual_text(arabic);
  const float width = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, drawn.c_str()).x;
  ASSERT_LT(width, f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, arabic.c_str()).x);
  EXPECT_EQ(fit_text(arabic, f, width), arabic);
  // A cut keeps a logical prefix, which the labels then draw right to left.
  const std::string cut = fit_text(arabic, f, width - 1.0f);
  ASSERT_TRUE(cut.ends_with("…")) << cut;
  EXPECT_TRUE(arabic.starts_with(cut.substr(0, cut.size() - std::string("…").size())));
}

TEST(FitText, TwoTextsShareALine) {
  struct Case {
    float room, first, second, share;
    SharedWidths want;
  };
  const Case cases[] = {
      {100, 40, 30, 0.33f, {40, 30}},   // both fit
      {100, 90, 300, 0.5f, {50, 50}},   // the second is held to its share
      {100, 20, 300, 0.5f, {20, 80}},   // a short first leaves the second more
      {100, 300, 10, 0.5f, {90, 10}},   // a short second keeps its width
      {-5, 10, 10, 0.5f, {0, 0}},       // no room
  };
  for (const auto& c : cases) {
    const SharedWidths got = share_line(c.room, c.first, c.second, c.share);
    EXPECT_FLOAT_EQ(got.first, c.want.first) << c.room << " " << c.first << " " << c.second;
    EXPECT_FLOAT_EQ(got.second, c.want.second) << c.room << " " << c.first << " " << c.second;
  }
}

}  // namespace
}  // namespace quelvo::ui

namespace quelvo::ui {
namespace {

// Wrapping comes before reordering: a wrapped right-to-left text reads its first words on its
// first line, and every line is a piece of the logical text.
TEST(FitText, RightToLeftTextWrapsOnItsLogicalForm) {
  testing::HeadlessGui gui;
  ImFont* f = gui.context().IO.Fonts->Fonts[0];
  const float glyph = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "x").x;  // one width for all here
  const std::string text = "אבג דהו זחט";
  const auto lines = wrap_lines(text, f, glyph * 7.5f);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "אבג דהו");
  EXPECT_EQ(lines[1], "זחט");
  EXPECT_EQ(visual_text(lines[0]), "והד גבא");
  // A word longer than the line is cut inside; "\n" always breaks.
  const auto long_word = wrap_lines("אבגדהוזחט\nab", f, glyph * 4);
  ASSERT_EQ(long_word.size(), 4u);
  EXPECT_EQ(long_word[0], "אבגד");
  EXPECT_EQ(long_word[3], "ab");
}

// A text field shows the visual form; its caret stands where the logical position is drawn.
TEST(FitText, TheCaretOfAMixedLineStandsWhereItsLogicalPositionIsDrawn) {
  testing::HeadlessGui gui;
  ImFont* f = gui.context().IO.Fonts->Fonts[0];
  const float w = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "x").x;
  const std::string text = "ab שלום";  // drawn "ab םולש"
  const std::size_t shin = std::string("ab ").size(), lamed = shin + 2 * std::string("ש").size();
  EXPECT_FLOAT_EQ(caret_x(text, 0, f), 0.0f);
  EXPECT_FLOAT_EQ(caret_x(text, 1, f), w);
  EXPECT_FLOAT_EQ(caret_x(text, shin, f), 7 * w);    // before ש: at its right, the run's right end
  EXPECT_FLOAT_EQ(caret_x(text, lamed, f), 5 * w);   // before ו... its right edge
  EXPECT_FLOAT_EQ(caret_x(text, text.size(), f), 3 * w);  // after ם, at its left
  EXPECT_FLOAT_EQ(caret_x("hola", 2, f), 2 * w);
}

}  // namespace
}  // namespace quelvo::ui
