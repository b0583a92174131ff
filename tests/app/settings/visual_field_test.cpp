// A settings field holding Arabic is drawn like every other text while it has the keyboard:
// joined and right to left (its visual form), not in the logical order ImGui edits it in.
#include "ui/settings/visual_field.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app_for_test.hpp"
#include "headless_gui.hpp"
#include "support/temp_dir.hpp"
#include "text/unicode.hpp"
#include "ui/app.hpp"
#include "ui/text/visual_text.hpp"

namespace quelvo::ui {
namespace {

TEST(VisualField, AFocusedFieldHoldingArabicDrawsItsVisualForm) {
  const std::string prefix = "!طلب";
  const std::u32string logical = text::decode_utf8(prefix);
  const std::u32string visual = text::decode_utf8(visual_text(prefix));
  ASSERT_NE(logical, visual);
  testing::TempDir dir;
  sync::Receiver<engine::EngineCommand> engine_rx;
  auto app = testing::app_for_test(config::AppPaths{dir.path() / "cfg", dir.path() / "cache"}, Clock::now(), engine_rx);
  app->settings().edit().command.prefix = prefix;
  // Both forms get glyphs of their own, so whichever is drawn can be read back.
  testing::HeadlessGui gui(ImVec2(DEFAULT_WINDOW_WIDTH, DEFAULT_WINDOW_HEIGHT), logical + visual);
  const testing::HeadlessGui::Draw draw = [&] {
    Frame f;
    app->ui(f);
  };
  gui.frame(draw);
  ImGuiWindow* panel = gui.window_named("##settings_scroll");
  ASSERT_NE(panel, nullptr);
  const ImGuiID field = testing::HeadlessGui::id_in(*panel, "##prefix");
  const auto rect = gui.find_item(field, panel->InnerRect.Min.x + panel->WindowPadding.x + 6.0f, panel->Pos.y,
                                  panel->Pos.y + panel->Size.y, draw);
  ASSERT_TRUE(rect.has_value());
  gui.click(rect->GetCenter(), draw);
  gui.press(ImGuiKey_End, draw);
  ASSERT_EQ(gui.context().ActiveId, field) << "the field did not take the keyboard";

  // The prefix's characters as they stand on screen, left to right, on the field's line (the
  // rectangle found is the column the pointer went down).
  std::vector<testing::HeadlessGui::Glyph> drawn;
  for (const auto& g : gui.glyphs("##settings"))
    if (g.box.Max.y > rect->Min.y && g.box.Min.y < rect->Max.y && (logical.find(g.ch) != std::u32string::npos || visual.find(g.ch) != std::u32string::npos))
      drawn.push_back(g);
  std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.box.Min.x < b.box.Min.x; });
  std::u32string seen;
  for (const auto& g : drawn) seen += g.ch;
  EXPECT_EQ(text::encode_utf8(seen), text::encode_utf8(visual)) << "drawn: " << text::encode_utf8(seen);
}

}  // namespace
}  // namespace quelvo::ui
