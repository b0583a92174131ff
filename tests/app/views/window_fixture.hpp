#pragma once
// The whole window over a test app in a headless GUI, for the main view's tests: what the
// engine published is set through `state`, and the glyphs drawn are read back by word.
// One test thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_for_test.hpp"
#include "headless_gui.hpp"
#include "support/temp_dir.hpp"
#include "text/unicode.hpp"
#include "ui/app.hpp"

namespace quelvo::testing {

struct WindowFixture {
  TempDir dir;
  sync::Receiver<engine::EngineCommand> engine_rx;
  std::unique_ptr<ui::MainApp> app;
  HeadlessGui gui;
  HeadlessGui::Draw draw;

  explicit WindowFixture(ImVec2 size = ImVec2(ui::DEFAULT_WINDOW_WIDTH, ui::DEFAULT_WINDOW_HEIGHT),
                         std::vector<std::string> notices = {})
      : gui(size) {
    app = app_for_test(config::AppPaths{dir.path() / "cfg", dir.path() / "cache"}, ui::Clock::now(), engine_rx,
                       std::move(notices));
    draw = [this] {
      ui::Frame f;
      app->ui(f);
    };
  }
  template <class F>
  void state(F&& f) {
    app->shared()->update([&](engine::SharedState& s) { f(s); });
  }
  void settle() {
    for (int i = 0; i < 4; ++i) gui.frame(draw);  // the bottom panel measures itself first
  }
  ImGuiWindow& window(std::string_view part) {
    ImGuiWindow* w = gui.window_named(part);
    EXPECT_NE(w, nullptr) << part;
    return *w;
  }
  // Rests the pointer on `at` for two frames, then takes it away; gives the tooltip's text.
  std::string tooltip_at(ImVec2 at) {
    gui.context().IO.MousePos = at;
    gui.frame(draw);
    gui.frame(draw);
    std::string tip = gui.drawn_text("##Tooltip");
    gui.context().IO.MousePos = ImVec2(-1000, -1000);
    gui.frame(draw);
    return tip;
  }
};

// A text as the test font draws it: no blanks, '?' for what the font lacks ("…", "·").
inline std::string as_drawn(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::next_scalar(text, pos);
    if (c != U' ') text::append_utf8(out, c > 0xFF ? U'?' : c);
  }
  return out;
}

// Where the glyphs of `word` (as drawn, blank-less) stand in a row, or none.
inline std::optional<ImRect> find_word(const std::vector<HeadlessGui::Glyph>& glyphs, std::string_view word) {
  const std::u32string w = text::decode_utf8(as_drawn(word));
  for (std::size_t i = 0; i + w.size() <= glyphs.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < w.size() && match; ++k) match = glyphs[i + k].ch == w[k];
    if (!match) continue;
    ImRect r = glyphs[i].box;
    for (std::size_t k = 1; k < w.size(); ++k) r.Add(glyphs[i + k].box);
    return r;
  }
  return std::nullopt;
}

}  // namespace quelvo::testing
