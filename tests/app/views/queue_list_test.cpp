// The queue list draws only the rows in sight, keeps the scroll range of the whole list and
// reaches the last row when scrolled to the end. ImGui runs headless: a context with the
// built-in font, a fixed display size and frames without a backend.
#include "ui/views/visible_rows.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "engine/shared_state.hpp"
#include "ui/theme.hpp"
#include "ui/views/view.hpp"

namespace quelvo::ui {
namespace {

class HeadlessImGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(900, 620);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
    apply_theme(ImGui::GetStyle());
  }
  void TearDown() override { ImGui::DestroyContext(ctx_); }

  // One frame with a 400 × 300 child holding `body`, scrolled to `scroll_y` (from this frame on);
  // gives the child's greatest scroll.
  template <class Body>
  float frame(Body&& body, float scroll_y = 0.0f) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 340));
    ImGui::Begin("##central", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("##queue", ImVec2(400, 300), ImGuiChildFlags_None);
    ImGui::SetScrollY(scroll_y);
    body();
    const float max_y = ImGui::GetScrollMaxY();
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
    return max_y;
  }

  ImGuiContext* ctx_ = nullptr;
};

constexpr float PITCH = INTERACT_HEIGHT + ITEM_SPACING;

TEST_F(HeadlessImGui, OnlyTheRowsInSightAreDrawnWhateverTheLength) {
  for (std::size_t count : {50u, 500u, 100'000u}) {
    std::vector<std::size_t> drawn;
    auto body = [&] {
      for_each_visible_row(count, PITCH, [&](std::size_t i) {
        drawn.push_back(i);
        ImGui::Dummy(ImVec2(10, INTERACT_HEIGHT));
      });
    };
    frame(body);  // the first frame of a child has no size yet
    drawn.clear();
    const float max_y = frame(body);
    // 300 points show 300 / 36 rows, and the clipper may add one at each edge.
    ASSERT_FALSE(drawn.empty()) << count;
    EXPECT_LE(drawn.size(), 12u) << count << " rows";
    EXPECT_EQ(drawn.front(), 0u);
    // The whole list still sets the scroll range.
    EXPECT_NEAR(max_y, count * PITCH - ITEM_SPACING - 300.0f, PITCH) << count;

    drawn.clear();
    frame(body, max_y);
    frame(body, max_y);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), count - 1) << "scrolled to the end, the last row is drawn";
  }
}

TEST_F(HeadlessImGui, QueueListKeepsTheWholeListScrollable) {
  engine::SharedState state;
  for (int i = 0; i < 500; ++i)
    state.queue_rows.push_back({engine::SharedText("canción " + std::to_string(i)), engine::SharedText("ana"),
                                std::nullopt, i % 2 == 0});
  auto body = [&] { draw_queue_list(state); };
  frame(body);
  const float max_y = frame(body);
  EXPECT_NEAR(max_y, 500 * PITCH - ITEM_SPACING - 300.0f, PITCH);
  const float at_end = frame(body, max_y);
  EXPECT_NEAR(at_end, max_y, 0.5f);
}

}  // namespace
}  // namespace quelvo::ui
