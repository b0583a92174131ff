// The views follow the desktop's scale: at 2 pixels a point a queue row and a button are twice
// as tall as at 1, which draws them at the Parts' sizes.
#include "ui/views/view.hpp"

#include <gtest/gtest.h>

#include "engine/shared_state.hpp"
#include "headless_gui.hpp"
#include "ui/focus_ring.hpp"
#include "ui/text/fonts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {
namespace {

struct Heights {
  float queue_row = 0;
  float button = 0;
};

Heights heights_at(float scale) {
  testing::HeadlessGui gui;
  Fonts fonts;  // ImGui's own font at every size; only the scale is the desktop's
  fonts.scale = scale;
  use_fonts(ImGui::GetIO(), &fonts);
  apply_theme(ImGui::GetStyle(), scale);
  FocusRing ring;
  const engine::QueueRow row{engine::SharedText("Canción"), engine::SharedText("ana"), std::chrono::seconds(150), true};
  Heights h;
  gui.frame([&] {
    ring.begin_frame();
    ImGui::Begin("##views");
    draw_queue_row(0, row);
    h.queue_row = ImGui::GetItemRectSize().y;
    button(ring, "Saltar");
    h.button = ImGui::GetItemRectSize().y;
    ImGui::End();
    ring.end_frame();
  });
  use_fonts(ImGui::GetIO(), nullptr);
  return h;
}

TEST(ScaledViews, AtTwiceTheScaleAQueueRowAndAButtonAreTwiceAsTall) {
  const Heights one = heights_at(1.0f);
  const Heights two = heights_at(2.0f);
  EXPECT_FLOAT_EQ(one.queue_row, INTERACT_HEIGHT);
  EXPECT_FLOAT_EQ(one.button, INTERACT_HEIGHT);
  EXPECT_FLOAT_EQ(two.queue_row, 2 * one.queue_row);
  EXPECT_FLOAT_EQ(two.button, 2 * one.button);
}

}  // namespace
}  // namespace quelvo::ui
